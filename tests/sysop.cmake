# The sysop's side: the manual pages render without warnings; make install twice into a
# temporary DESTDIR keeps what the sysop changed.
add_test(NAME man_pages_render
  COMMAND sh ${CMAKE_SOURCE_DIR}/docs/man/check-man-pages.sh ${CMAKE_SOURCE_DIR}/docs/man)
add_test(NAME make_install_twice COMMAND sh ${CMAKE_SOURCE_DIR}/tests/sysop_install_test.sh)
set_tests_properties(make_install_twice PROPERTIES
  ENVIRONMENT "HUE_BIN=${CMAKE_RUNTIME_OUTPUT_DIRECTORY};HUE_SOURCE=${CMAKE_SOURCE_DIR}")
