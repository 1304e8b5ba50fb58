# HUEPUSH and HUEDUMP against /bin/true, whole process, median of many runs.
add_executable(tools_bench ${CMAKE_CURRENT_LIST_DIR}/tools_bench.cc)
target_link_libraries(tools_bench PRIVATE hue_test_support)
add_dependencies(tools_bench HUEPUSH HUEDUMP hue-mkhost)
list(APPEND HUE_BENCH_COMMANDS "$<TARGET_FILE:tools_bench>|${CMAKE_RUNTIME_OUTPUT_DIRECTORY}")
