# The one table of `make bench`: hue-bench-summary reads the BENCH lines of the run's log,
# measures the door's start-up and ESC to colors stored on the real programs, and prints every
# figure against its target. The Makefile runs it after run-bench, with the log of that run.
add_executable(hue-bench-summary ${CMAKE_CURRENT_LIST_DIR}/summary.cc)
target_link_libraries(hue-bench-summary PRIVATE hue_test_files)
add_dependencies(hue-bench-summary HUEWARD HUEPUSH hue-mkhost)
