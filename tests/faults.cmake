# The fault-injection matrix: whole runs of the door, the loader and both tools in-process on
# the simulated machine, every I/O call failing once with every fault.
hue_test(faults_test ${CMAKE_CURRENT_LIST_DIR}/faults_test.cc)
target_link_libraries(faults_test PRIVATE door_lib loader_lib tools_lib common_lib platform_sim
                      hue_test_files)
