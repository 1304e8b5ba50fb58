# Terminal benchmarks: bytes the renderer sends for the editor's screens (the golden files)
# against ncurses, the frame with nothing changed, and the processor use of an idle key wait on
# a pseudo-terminal.
pkg_check_modules(NCURSESW REQUIRED IMPORTED_TARGET ncursesw)
find_package(benchmark REQUIRED)
add_executable(terminal_bench ${CMAKE_CURRENT_SOURCE_DIR}/terminal_bench.cc)
target_link_libraries(terminal_bench PRIVATE platform_core platform_sim platform_posix
                      hue_test_files PkgConfig::NCURSESW benchmark::benchmark)
list(APPEND HUE_BENCH_COMMANDS "$<TARGET_FILE:terminal_bench>|--benchmark_min_time=0.2")
