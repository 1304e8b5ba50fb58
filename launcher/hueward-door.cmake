# The hueward-door program: the launcher's run on the POSIX tool bundle, which can hand the
# process over to HUEWARD. The terminal's library (libtelnet) is linked only where it is used:
# the launcher never meets the terminal, and HUEWARD loads it itself.
add_executable(hueward-door ${CMAKE_CURRENT_SOURCE_DIR}/main.cc)
target_link_libraries(hueward-door PRIVATE launcher_lib platform_posix)
if(NOT HUE_SANITIZE)
  target_link_options(hueward-door PRIVATE -Wl,--as-needed)
endif()
if(HUE_TESTS)
  add_dependencies(launcher_test hueward-door)
endif()
# The launcher's tests measure its time and peak memory through a small program of their own.
if(HUE_TESTS)
  add_executable(hue-peak ${CMAKE_CURRENT_SOURCE_DIR}/testing/peak_main.cc)
  add_dependencies(launcher_test hue-peak)
endif()
