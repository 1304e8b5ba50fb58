# The test programs of the subsystems (made by their folders, on the folder's library and the
# simulated machine) link the test support and the further libraries whose headers they
# include.
target_link_libraries(platform_test PRIVATE hue_test_support)
target_link_libraries(door_test PRIVATE common hue_test_support)
target_link_libraries(loader_test PRIVATE hue_test_support)
target_link_libraries(hostdata_test PRIVATE hue_test_support)
target_link_libraries(tools_test PRIVATE hue_test_support)
target_link_libraries(launcher_test PRIVATE hue_test_support)
