# The real programs against closed standard descriptors, FIFOs, locks that do not go, record
# counts that would hide callers, control characters, a full file system and a foreign lock on
# CONFIG.SL2.
hue_test(hardening_test ${CMAKE_CURRENT_LIST_DIR}/hardening_test.cc)
target_link_libraries(hardening_test PRIVATE platform_core hue_test_files)
add_dependencies(hardening_test HUEWARD HUELOAD HUEPUSH HUEDUMP hue-mkhost)

# The programs of a hardened build carry its marks (readelf).
if(HUE_HARDENED)
  add_test(NAME hardened_programs COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/hardened_programs_check.sh)
  set_tests_properties(hardened_programs PROPERTIES
    ENVIRONMENT "HUE_BIN=${CMAKE_RUNTIME_OUTPUT_DIRECTORY}")
endif()
