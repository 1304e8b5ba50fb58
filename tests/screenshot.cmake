# hue-screenshot: the editor's screens as SVG, made from the real HUEWARD on a pseudo-terminal
# (make screenshot writes docs/editor*.svg); the test checks the pictures against the program.
add_executable(hue-screenshot ${CMAKE_CURRENT_LIST_DIR}/screenshot/screenshot_main.cc)
target_link_libraries(hue-screenshot PRIVATE platform_core hue_test_support)
add_dependencies(hue-screenshot HUEWARD)

hue_test(screenshot_test ${CMAKE_CURRENT_LIST_DIR}/screenshot_test.cc)
target_link_libraries(screenshot_test PRIVATE hue_test_support)
add_dependencies(screenshot_test hue-screenshot)
target_compile_definitions(screenshot_test PRIVATE HUE_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
