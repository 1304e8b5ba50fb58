# The exact-search yardstick of the renderer's byte figures (optimum.h), for the benchmarks
# only: no program links it.
add_library(hue_bench_optimum STATIC ${CMAKE_CURRENT_LIST_DIR}/optimum.cc)
target_include_directories(hue_bench_optimum PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(hue_bench_optimum PUBLIC platform_core hue_test_support)
