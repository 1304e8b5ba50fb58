# The multi-node stress of the real programs: hue-stress. A short round runs with the tests;
# `make stress` runs the long form.
add_executable(hue-stress ${CMAKE_CURRENT_LIST_DIR}/stress/stress_main.cc)
if(TARGET HUEWARD AND TARGET HUEPUSH AND TARGET HUELOAD AND TARGET hue-mkhost)
  add_dependencies(hue-stress HUEWARD HUEPUSH HUELOAD hue-mkhost)
  add_test(NAME stress_short_round
           COMMAND hue-stress --rounds 2 --doors 16 --pushes 16 --loaders 4 --bound-seconds 60)
  set_tests_properties(stress_short_round PROPERTIES
    ENVIRONMENT "HUE_BIN=${CMAKE_RUNTIME_OUTPUT_DIRECTORY}" TIMEOUT 180)
endif()
