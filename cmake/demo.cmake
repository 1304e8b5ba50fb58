# make demo's configuration of a new build directory (cmake -C cmake/demo.cmake): the programs
# alone, quickly. The code generation is the tested one (-O2) without debug information, and the
# sources of each library are compiled as one unit, which takes about a third of the time of one
# unit per file. make test configures the directory anew: tests, debug information, one unit per
# file. The programs_only_build test builds this configuration, so a name that two files of one
# library both define privately fails there rather than in a sysop's first make demo.
set(CMAKE_BUILD_TYPE Release CACHE STRING "")
set(CMAKE_CXX_FLAGS_RELEASE "-O2 -DNDEBUG" CACHE STRING "")
set(CMAKE_UNITY_BUILD ON CACHE BOOL "")
set(HUE_TESTS OFF CACHE BOOL "")
