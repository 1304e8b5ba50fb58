# The host files' record I/O and loader on the real POSIX files, another process holding the
# record locks.
hue_test(hostdata_files_test ${CMAKE_CURRENT_LIST_DIR}/hostdata_files_test.cc)
target_link_libraries(hostdata_files_test PRIVATE hostdata_lib platform_sim platform_posix
                      hue_test_files)
