# Fuzz targets: each a plain LLVMFuzzerTestOneInput in tests/fuzz/<name>_fuzz.cc with its seed
# corpus in tests/fuzz/corpus/<name>/. In the normal and the sanitizer builds each is linked
# with a replay main and run over its corpus as a test; with HUE_FUZZ (clang, see `make fuzz`)
# each is a libFuzzer program.
option(HUE_FUZZ "Build the fuzz targets as libFuzzer programs" OFF)

set(HUE_FUZZ_DIR ${CMAKE_CURRENT_LIST_DIR}/fuzz)
set(HUE_FUZZ_TARGETS "")

# One target on the libraries whose headers it includes.
function(hue_fuzz_target name)
  set(src ${HUE_FUZZ_DIR}/${name}_fuzz.cc)
  set(target fuzz_${name})
  if(HUE_FUZZ)
    add_executable(${target} ${src})
    target_link_options(${target} PRIVATE -fsanitize=fuzzer)
  else()
    add_executable(${target} ${src} ${HUE_FUZZ_DIR}/replay_main.cc)
    add_test(NAME fuzz_corpus:${name} COMMAND ${target} ${HUE_FUZZ_DIR}/corpus/${name})
  endif()
  target_link_libraries(${target} PRIVATE ${ARGN})
  set(HUE_FUZZ_TARGETS ${HUE_FUZZ_TARGETS} ${target} PARENT_SCOPE)
endfunction()

hue_fuzz_target(number_reader tools_lib)
hue_fuzz_target(door_config common_lib platform_sim)
hue_fuzz_target(user_file common_lib platform_sim)
hue_fuzz_target(key_decoder platform_core)
hue_fuzz_target(renderer platform_core hue_test_support)
hue_fuzz_target(host_config hostdata_lib platform_sim)
hue_fuzz_target(telnet platform_posix)
hue_fuzz_target(drop_file launcher_lib platform_sim)

add_custom_target(fuzz-targets DEPENDS ${HUE_FUZZ_TARGETS})
