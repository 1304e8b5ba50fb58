# The hueward-door program: the drop file read by the library, then HUEWARD started in place of
# the launcher. Its main is the one program outside platform/posix that calls POSIX itself; of
# the platform it uses only the header-only guard of the standard descriptors.
add_executable(hueward-door ${CMAKE_CURRENT_SOURCE_DIR}/main.cc)
target_link_libraries(hueward-door PRIVATE launcher_lib platform_posix_headers)
if(HUE_TESTS)
  add_dependencies(launcher_test hueward-door)
endif()
