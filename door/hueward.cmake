# The HUEWARD program, with its lower-case link: the door on the POSIX bundle.
add_executable(HUEWARD ${CMAKE_CURRENT_SOURCE_DIR}/main.cc)
target_link_libraries(HUEWARD PRIVATE door_lib platform_posix)
hue_program(HUEWARD)
