# HUEWARD on the terminals callers have: sizes learned, 24 rows, larger terminals, job control.
hue_test(terminal_program_test ${CMAKE_CURRENT_LIST_DIR}/terminal_program_test.cc)
target_link_libraries(terminal_program_test PRIVATE hue_test_files)
add_dependencies(terminal_program_test HUEWARD)
# HUEWARD with a socket as its standard input and output (Unix stream socket, TCP with telnet).
hue_test(socket_program_test ${CMAKE_CURRENT_LIST_DIR}/socket_program_test.cc)
target_link_libraries(socket_program_test PRIVATE hue_test_files)
add_dependencies(socket_program_test HUEWARD)
