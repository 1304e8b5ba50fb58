# The editor's terminal traffic against the optimum of each update (optimum.cmake) and ncurses on
# the same screens, and the time from ESC to the start of the command interpreter.
pkg_check_modules(NCURSESW REQUIRED IMPORTED_TARGET ncursesw)
add_executable(editor_bench ${CMAKE_CURRENT_SOURCE_DIR}/editor_bench.cc)
target_link_libraries(editor_bench PRIVATE door_lib platform_core platform_sim platform_posix
                      hue_test_support hue_bench_optimum PkgConfig::NCURSESW)
list(APPEND HUE_BENCH_COMMANDS "$<TARGET_FILE:editor_bench>")
