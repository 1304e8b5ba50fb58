# HUELOAD as a real program, with the door and the import tool beside it.
hue_test(loader_program_test ${CMAKE_CURRENT_LIST_DIR}/loader_program_test.cc)
target_link_libraries(loader_program_test PRIVATE hue_test_files)
add_dependencies(loader_program_test HUELOAD HUEWARD HUEPUSH hue-mkhost)
