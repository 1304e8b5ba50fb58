# The multi-node stress of the real programs: hue-stress. A short round runs with the tests;
# `make stress` runs the long form.
add_executable(hue-stress ${CMAKE_CURRENT_LIST_DIR}/stress/stress_main.cc)
target_link_libraries(hue-stress PRIVATE hue_test_files)
add_dependencies(hue-stress HUEWARD HUEPUSH HUELOAD hue-mkhost)
add_test(NAME stress_short_round
         COMMAND hue-stress --rounds 2 --doors 16 --pushes 16 --loaders 4 --bound-seconds 60)
set_tests_properties(stress_short_round PROPERTIES
  ENVIRONMENT "HUE_BIN=${CMAKE_RUNTIME_OUTPUT_DIRECTORY}" TIMEOUT 180)
# The views of one shared directory (symbolic links stand for mounts): a round across them, a
# view that is another directory refused, a view taken away mid-round and brought back.
add_test(NAME stress_views COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/stress/views_test.sh)
set_tests_properties(stress_views PROPERTIES
  ENVIRONMENT "HUE_BIN=${CMAKE_RUNTIME_OUTPUT_DIRECTORY}" TIMEOUT 240)
