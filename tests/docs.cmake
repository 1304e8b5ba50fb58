# The manual pages render without warnings.
add_test(NAME man_pages_render
  COMMAND sh ${CMAKE_SOURCE_DIR}/docs/man/check-man-pages.sh ${CMAKE_SOURCE_DIR}/docs/man)
