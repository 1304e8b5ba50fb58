# The editor in the real HUEWARD binary on a pseudo-terminal read back through libvterm, and
# the hand-off line run by the real shell.
hue_test(editor_program_test ${CMAKE_CURRENT_LIST_DIR}/editor_program_test.cc)
target_link_libraries(editor_program_test PRIVATE common_lib platform_posix hue_test_files)
add_dependencies(editor_program_test HUEWARD)
