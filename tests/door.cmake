# HUEWARD as a real program: on a pseudo-terminal read back through libvterm, and many
# processes at once on one user file.
hue_test(door_program_test ${CMAKE_CURRENT_LIST_DIR}/door_program_test.cc)
target_link_libraries(door_program_test PRIVATE hue_test_files)
add_dependencies(door_program_test HUEWARD)
