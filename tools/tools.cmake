# The synthetic host builder: lays out CONFIG.SL2 and NODES.SL2 for trying the tools without a
# BBS, and for the tests of the real programs. Standard library only, with the header-only guard
# of descriptors 0 to 2 (platform/posix/standard_streams.h); it links no library of the tree,
# so it waits for the include check itself.
add_executable(hue-mkhost ${CMAKE_CURRENT_LIST_DIR}/mkhost_main.cc)
target_link_libraries(hue-mkhost PRIVATE platform_posix_headers)
add_dependencies(hue-mkhost include_check)

# HUEPUSH and HUEDUMP: each main builds the POSIX platform and calls the run function. The C++
# runtime is linked in, and no shared library the tools do not use (libtelnet, for the door's
# terminal) is loaded: HUEPUSH runs once for every color change, and loading shared libraries
# would take most of its start-up time.
foreach(prog HUEPUSH HUEDUMP)
  string(TOLOWER ${prog} lower)
  add_executable(${prog} ${CMAKE_CURRENT_LIST_DIR}/${lower}_main.cc)
  target_link_libraries(${prog} PRIVATE tools_lib platform_posix)
  if(NOT HUE_SANITIZE)
    target_link_options(${prog} PRIVATE -static-libstdc++ -static-libgcc -Wl,--as-needed)
  endif()
  hue_program(${prog})
endforeach()
