# The real programs under a file-size limit and a limit of open files, and a HUEWARD.DAT the
# door may not write.
hue_test(limits_program_test ${CMAKE_CURRENT_LIST_DIR}/limits_program_test.cc)
target_link_libraries(limits_program_test PRIVATE hue_test_files)
add_dependencies(limits_program_test HUEWARD HUELOAD HUEPUSH HUEDUMP hue-mkhost)
