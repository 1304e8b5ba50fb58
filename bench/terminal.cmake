# Terminal benchmarks: bytes the renderer sends for the editor's screens (the golden files)
# against the optimum of each update (optimum.cmake) and ncurses, the frame with nothing
# changed, the renderer's time for the first screen, and the processor use of an idle key wait
# on a pseudo-terminal.
pkg_check_modules(NCURSESW REQUIRED IMPORTED_TARGET ncursesw)
find_package(benchmark REQUIRED)
add_executable(terminal_bench ${CMAKE_CURRENT_SOURCE_DIR}/terminal_bench.cc)
target_link_libraries(terminal_bench PRIVATE door_lib platform_core platform_sim platform_posix
                      hue_test_files hue_bench_optimum PkgConfig::NCURSESW benchmark::benchmark)
list(APPEND HUE_BENCH_COMMANDS "$<TARGET_FILE:terminal_bench>|--benchmark_min_time=0.2")
