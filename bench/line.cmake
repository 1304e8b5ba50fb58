# HUEWARD on the caller's line: start-up with the size learned in each way, the first screen's
# bytes and keys typed ahead beside their optima (optimum.cmake), slow sockets settling, the key
# wait while an update is held, a flood of keys over telnet.
add_executable(line_bench ${CMAKE_CURRENT_LIST_DIR}/line_bench.cc)
target_link_libraries(line_bench PRIVATE door_lib hue_test_files hue_bench_optimum)
add_dependencies(line_bench HUEWARD)
list(APPEND HUE_BENCH_COMMANDS "$<TARGET_FILE:line_bench>|${CMAKE_RUNTIME_OUTPUT_DIRECTORY}")
