# hueward-door with the real HUEWARD and HUEPUSH beside it, the caller on an inherited socket.
hue_test(launcher_program_test ${CMAKE_CURRENT_LIST_DIR}/launcher_program_test.cc)
target_link_libraries(launcher_program_test PRIVATE hue_test_files)
add_dependencies(launcher_program_test hueward-door HUEWARD HUEPUSH hue-mkhost)
