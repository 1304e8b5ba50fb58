# The layers of the package: the one map of what may use what. The include check
# (cmake/check_includes.cmake) judges every #include line by it, and the build makes every
# layer's library and its links from it (hue_layer_library in the top-level CMakeLists.txt).
#
#   hue_layer(NAME FOLDER dir LIBRARY target [FILES name...] [USES layer...]
#             [PRIVATE_USES layer...] [POSIX])
#
# A layer is the files of one folder (FOLDER, from the top of the tree): with FILES, those of
# the folder with these names (any extension); without, the folder's files that no other layer
# names. Its files are built into LIBRARY. It uses the layers named after
# USES (its headers may show their types; linked publicly) and PRIVATE_USES (only its sources
# include them; linked privately), and through them the layers they use: a file may include the
# headers of its own layer and of those, nothing above or beside. POSIX: its files may include
# the system's headers; in every other layer only the platform speaks to the system. Tests
# (*_test.cc) and the headers of testing/ folders belong to no layer and may include anything.
#
# Included by the top-level CMakeLists.txt and by the include check (cmake -P), so it only sets
# variables: HUE_LAYERS (the names in table order), and for each NAME HUE_LAYER_<NAME>_FOLDER,
# _LIBRARY, _FILES, _USES, _PRIVATE_USES and _POSIX.

function(hue_layer name)
  cmake_parse_arguments(arg "POSIX" "FOLDER;LIBRARY" "FILES;USES;PRIVATE_USES" ${ARGN})
  if(NOT arg_FOLDER OR NOT arg_LIBRARY OR arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "hue_layer(${name} ${ARGN}): give FOLDER and LIBRARY, and only the "
                        "arguments it takes")
  endif()
  foreach(used ${arg_USES} ${arg_PRIVATE_USES})
    if(NOT used IN_LIST HUE_LAYERS)
      message(FATAL_ERROR "layer ${name} uses ${used}, which is not a layer above it in the table")
    endif()
  endforeach()
  set(HUE_LAYERS ${HUE_LAYERS} ${name} PARENT_SCOPE)
  set(HUE_LAYER_${name}_FOLDER ${arg_FOLDER} PARENT_SCOPE)
  set(HUE_LAYER_${name}_LIBRARY ${arg_LIBRARY} PARENT_SCOPE)
  set(HUE_LAYER_${name}_FILES ${arg_FILES} PARENT_SCOPE)
  set(HUE_LAYER_${name}_USES ${arg_USES} PARENT_SCOPE)
  set(HUE_LAYER_${name}_PRIVATE_USES ${arg_PRIVATE_USES} PARENT_SCOPE)
  set(HUE_LAYER_${name}_POSIX ${arg_POSIX} PARENT_SCOPE)
endfunction()

set(HUE_LAYERS "")
# A layer uses only layers above it in the table, so the table reads from the bottom up.
#         layer           where                 built into                 what it uses
hue_layer(platform        FOLDER platform       LIBRARY platform_core)
hue_layer(platform_sim    FOLDER platform/sim   LIBRARY platform_sim       USES platform)
hue_layer(platform_posix  FOLDER platform/posix LIBRARY platform_posix     USES platform  POSIX)
hue_layer(common          FOLDER common         LIBRARY common_lib         USES platform)
hue_layer(hostdata        FOLDER hostdata       LIBRARY hostdata_lib       USES platform)
hue_layer(launcher        FOLDER launcher       LIBRARY launcher_lib       USES platform
          PRIVATE_USES common)
hue_layer(door            FOLDER door           LIBRARY door_lib           USES common)
hue_layer(loader          FOLDER loader         LIBRARY loader_lib         USES common)
hue_layer(tools           FOLDER tools          LIBRARY tools_lib          USES hostdata)
# The test support: its core (temporary directories, the process launcher, pseudo-terminals,
# the libvterm adapter, the terminal output rules...) on the platform's core alone, for every
# test down to the platform's own; above the codecs, the part that knows the package's file
# layouts (HUEWARD.DAT, CONFIG.SL2 and NODES.SL2, a door directory, the golden screens).
hue_layer(test_support    FOLDER tests/support  LIBRARY hue_test_support   USES platform  POSIX)
hue_layer(test_files      FOLDER tests/support  LIBRARY hue_test_files
          FILES door_dir golden host_files user_files
          USES test_support PRIVATE_USES common hostdata tools  POSIX)

# A program's start (main.cc or *_main.cc, in any layer) builds the POSIX platform as well.
set(HUE_PROGRAM_START_USES platform_posix)

# The layer a file belongs to (its path from the top of the tree, such as door/door.h), or ""
# when it is in none.
function(hue_layer_of path out)
  get_filename_component(dir "${path}" DIRECTORY)
  get_filename_component(name "${path}" NAME)
  string(REGEX REPLACE "\\..*$" "" stem "${name}")
  set(named "")
  set(rest "")
  foreach(layer ${HUE_LAYERS})
    if(HUE_LAYER_${layer}_FOLDER STREQUAL dir)
      if(NOT HUE_LAYER_${layer}_FILES)
        if(NOT rest)
          set(rest ${layer})
        endif()
      elseif(stem IN_LIST HUE_LAYER_${layer}_FILES)
        set(named ${layer})
        break()
      endif()
    endif()
  endforeach()
  if(named)
    set(${out} ${named} PARENT_SCOPE)
  else()
    set(${out} "${rest}" PARENT_SCOPE)
  endif()
endfunction()

# The layer itself and every layer it uses, directly or through another.
function(hue_layer_closure layer out)
  set(result ${layer})
  foreach(used ${HUE_LAYER_${layer}_USES} ${HUE_LAYER_${layer}_PRIVATE_USES})
    hue_layer_closure(${used} below)
    list(APPEND result ${below})
  endforeach()
  list(REMOVE_DUPLICATES result)
  set(${out} ${result} PARENT_SCOPE)
endfunction()

# The folders that hold the layers' files, each once.
function(hue_layer_folders out)
  set(result "")
  foreach(layer ${HUE_LAYERS})
    list(APPEND result ${HUE_LAYER_${layer}_FOLDER})
  endforeach()
  list(REMOVE_DUPLICATES result)
  set(${out} ${result} PARENT_SCOPE)
endfunction()
