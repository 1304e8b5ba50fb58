# The real HUEPUSH and HUEDUMP on synthetic host directories made by hue-mkhost, and the whole
# road from the door's ESC to CONFIG.SL2.
hue_test(tools_binary_test ${CMAKE_CURRENT_LIST_DIR}/tools_binary_test.cc)
target_link_libraries(tools_binary_test PRIVATE hue_test_files)
add_dependencies(tools_binary_test HUEPUSH HUEDUMP hue-mkhost)

hue_test(road_test ${CMAKE_CURRENT_LIST_DIR}/road_test.cc)
target_link_libraries(road_test PRIVATE hue_test_files)
add_dependencies(road_test HUEWARD HUEPUSH HUEDUMP hue-mkhost)
