# The codes the programs give, against the guide's table of codes.
hue_test(error_codes_doc_test ${CMAKE_CURRENT_LIST_DIR}/error_codes_doc_test.cc)
target_link_libraries(error_codes_doc_test PRIVATE platform_core hue_test_support)
target_compile_definitions(error_codes_doc_test PRIVATE HUE_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
