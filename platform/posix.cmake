# A helper program for the POSIX tests: a second process that holds or tries record locks, and
# a small program on the POSIX bundle whose runs the tests watch from outside.
if(TARGET platform_posix AND HUE_TESTS)
  add_executable(hue_posix_probe ${CMAKE_CURRENT_SOURCE_DIR}/posix/helpers/posix_probe.cc)
  target_link_libraries(hue_posix_probe PRIVATE platform_posix)
  if(TARGET platform_test)
    add_dependencies(platform_test hue_posix_probe)
  endif()
endif()
