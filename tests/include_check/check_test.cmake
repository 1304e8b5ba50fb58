# The include check itself (cmake -DCHECK=<check_includes.cmake> -DFIXTURES=<this folder> -P
# check_test.cmake): on refused/, a tree of files that break the rules of cmake/layers.cmake
# (the core of the test support included the file layouts among them), it fails and names each
# file and line; on allowed/, with POSIX headers only where they may be and tests and testing/
# headers that include anything, it passes.
cmake_minimum_required(VERSION 3.20)

execute_process(COMMAND ${CMAKE_COMMAND} -DROOT=${FIXTURES}/refused -P ${CHECK}
                RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(result EQUAL 0)
  message(FATAL_ERROR "the check passed a tree that includes <unistd.h> in door/:\n${err}")
endif()
foreach(expected
    "door/posix_call.cc:5: <unistd.h> is a POSIX header"
    "door/wrong_layer.cc:2: \"hostdata/host_data.h\" is not a header of door/"
    "common/up.h:3: \"door/door.h\" is not a header of common/"
    "platform/core.cc:2: \"platform/sim/sim_clock.h\" is not a header of platform/"
    "platform/core.cc:3: \"sim/sim_clock.h\" is not a header of platform/"
    "tools/stat.cc:2: <sys/stat.h> is a POSIX header"
    "tests/support/process.cc:5: \"common/user_file.h\" is not a header of tests/support/"
    "tests/support/process.cc:7: \"tests/support/user_files.h\" is not a header of tests/support/"
    "door/extra/stray.cc:1: door/extra/ is the folder of no layer"
    "launcher/door_start.cc:2: \"door/door.h\" is not a header of launcher/")
  string(FIND "${err}" "${expected}" at)
  if(at LESS 0)
    message(FATAL_ERROR "the check did not report \"${expected}\":\n${err}")
  endif()
endforeach()
string(REGEX MATCHALL "refused/[^:\n]+:[0-9]+: " findings "${err}")
list(LENGTH findings count)
if(NOT count EQUAL 10)
  message(FATAL_ERROR "the check reported ${count} findings, not 10:\n${err}")
endif()

execute_process(COMMAND ${CMAKE_COMMAND} -DROOT=${FIXTURES}/allowed -P ${CHECK}
                RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the check refused a tree that keeps the rules:\n${err}")
endif()
