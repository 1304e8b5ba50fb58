# The build's include check (cmake/check_includes.cmake) on small trees of its own: a product
# file outside platform/posix that includes <unistd.h>, or a header of a layer above it, is
# refused with its file and line; the files that may are let through.
add_test(NAME include_check
  COMMAND ${CMAKE_COMMAND} -DCHECK=${CMAKE_SOURCE_DIR}/cmake/check_includes.cmake
          -DFIXTURES=${CMAKE_CURRENT_LIST_DIR}/include_check -P
          ${CMAKE_CURRENT_LIST_DIR}/include_check/check_test.cmake)
