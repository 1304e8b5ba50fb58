# The HUELOAD program, with its lower-case link: the loader on the POSIX bundle.
add_executable(HUELOAD ${CMAKE_CURRENT_SOURCE_DIR}/main.cc)
target_link_libraries(HUELOAD PRIVATE loader_lib platform_posix)
hue_program(HUELOAD)
