# The HUEWARD program, with its lower-case link, once the real machine is there.
if(TARGET platform_posix)
  add_executable(HUEWARD ${CMAKE_CURRENT_SOURCE_DIR}/main.cc)
  target_link_libraries(HUEWARD PRIVATE door_lib platform_posix)
  hue_program(HUEWARD)
endif()
