# The build's include check (cmake/check_includes.cmake) with the layer table of
# cmake/layers.cmake on small trees of its own: a file outside the layers that call the system
# that includes <unistd.h>, a header of a layer the table does not let it use, or a file in a
# folder of no layer, is refused with its file and line; the files that may are let through.
add_test(NAME include_check
  COMMAND ${CMAKE_COMMAND} -DCHECK=${CMAKE_SOURCE_DIR}/cmake/check_includes.cmake
          -DFIXTURES=${CMAKE_CURRENT_LIST_DIR}/include_check -P
          ${CMAKE_CURRENT_LIST_DIR}/include_check/check_test.cmake)
