# The sysop's side: the manual pages render without warnings; make install twice into a
# temporary DESTDIR keeps what the sysop changed, and (as root) DOOROWNER decides who can save.
add_test(NAME man_pages_render
  COMMAND sh ${CMAKE_SOURCE_DIR}/docs/man/check-man-pages.sh ${CMAKE_SOURCE_DIR}/docs/man)
add_test(NAME make_install_twice COMMAND sh ${CMAKE_SOURCE_DIR}/tests/sysop_install_test.sh)
set_tests_properties(make_install_twice PROPERTIES
  ENVIRONMENT "HUE_BIN=${CMAKE_RUNTIME_OUTPUT_DIRECTORY};HUE_SOURCE=${CMAKE_SOURCE_DIR}")

# make demo's script on a pseudo-terminal.
hue_test(sysop_demo_test ${CMAKE_CURRENT_LIST_DIR}/sysop_demo_test.cc)
target_link_libraries(sysop_demo_test PRIVATE hue_test_files)
target_compile_definitions(sysop_demo_test PRIVATE HUE_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
add_dependencies(sysop_demo_test HUEWARD HUELOAD HUEPUSH HUEDUMP hue-mkhost hueward-door)

# The guide, the manual pages, the sample configuration, the README and the demo script against
# the programs, where a number, a quoted text or a message could drift; the message texts come
# from the headers of the door, the common code and the launcher.
hue_test(sysop_docs_test ${CMAKE_CURRENT_LIST_DIR}/sysop_docs_test.cc)
target_link_libraries(sysop_docs_test PRIVATE hue_test_files door_lib launcher_lib loader_lib tools_lib
                      common_lib)
target_compile_definitions(sysop_docs_test PRIVATE HUE_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
add_dependencies(sysop_docs_test HUEWARD HUELOAD HUEPUSH HUEDUMP hue-mkhost hueward-door)

# make install (and make, and make demo's build) on a copy of the tree where only the programs'
# packages are found: it asks for no other, builds the programs alone and installs them. It
# compiles for some seconds, so it starts among the first.
add_test(NAME programs_only_build COMMAND sh ${CMAKE_SOURCE_DIR}/tests/sysop_programs_only_test.sh)
set_tests_properties(programs_only_build PROPERTIES ENVIRONMENT "HUE_SOURCE=${CMAKE_SOURCE_DIR}"
  COST 1000)

# make test's summary: one line per test program, the added times and the wall time labelled.
add_test(NAME make_test_summary COMMAND sh ${CMAKE_SOURCE_DIR}/tests/sysop_summary_test.sh)
set_tests_properties(make_test_summary PROPERTIES ENVIRONMENT "HUE_SOURCE=${CMAKE_SOURCE_DIR}")
