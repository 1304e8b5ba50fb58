# The include check of every build: cmake -DROOT=<source tree> -P check_includes.cmake reads the
# #include lines of every file of the layers of cmake/layers.cmake under ROOT and fails, naming
# each file and line, when
#   - a file outside the layers that speak to the system (platform/posix, the test support)
#     includes a POSIX header, or
#   - a file includes a header of a layer above its own or beside it, or one that is in no layer
#     (a path relative to the file's folder is one): each file sees the headers of its own layer
#     and of the layers it uses, as the table says, and a program's start (main.cc, *_main.cc)
#     the POSIX platform as well, or
#   - a file lies in a folder of no layer.
# Test programs (*_test.cc) and test-only headers (testing/ folders) belong to no layer.
cmake_minimum_required(VERSION 3.20)

if(NOT DEFINED ROOT)
  message(FATAL_ERROR "usage: cmake -DROOT=<source tree> -P check_includes.cmake")
endif()

set(posix_headers
  aio.h arpa/ cerrno csignal dirent.h dlfcn.h errno.h fcntl.h fnmatch.h ftw.h glob.h grp.h
  libgen.h libtelnet.h linux/ mqueue.h net/ netdb.h netinet/ poll.h pthread.h pty.h pwd.h sched.h
  semaphore.h signal.h spawn.h strings.h sys/ syslog.h termios.h unistd.h utime.h utmp.h
  wordexp.h)

include(${CMAKE_CURRENT_LIST_DIR}/layers.cmake)

set(files "")
hue_layer_folders(folders)
foreach(folder ${folders})
  file(GLOB_RECURSE found RELATIVE ${ROOT} ${ROOT}/${folder}/*.h ${ROOT}/${folder}/*.cc)
  list(APPEND files ${found})
endforeach()
list(FILTER files EXCLUDE REGEX "_test\\.cc$|(^|/)testing/")
list(REMOVE_DUPLICATES files)
list(SORT files)

# The line number of the first line of path that is text.
function(line_of path text out)
  file(READ ${path} content)
  string(FIND "${content}" "${text}" at)
  string(SUBSTRING "${content}" 0 ${at} before)
  string(REGEX MATCHALL "\n" ends "${before}")
  list(LENGTH ends count)
  math(EXPR line "${count} + 1")
  set(${out} ${line} PARENT_SCOPE)
endfunction()

set(findings 0)
foreach(file ${files})
  hue_layer_of(${file} layer)
  if(NOT layer)
    get_filename_component(folder "${file}" DIRECTORY)
    message(NOTICE "${ROOT}/${file}:1: ${folder}/ is the folder of no layer of cmake/layers.cmake")
    math(EXPR findings "${findings} + 1")
    continue()
  endif()
  set(folder ${HUE_LAYER_${layer}_FOLDER})
  hue_layer_closure(${layer} allowed)
  if(file MATCHES "(^|/)(main|[A-Za-z0-9_]+_main)\\.cc$")
    foreach(start_uses ${HUE_PROGRAM_START_USES})
      hue_layer_closure(${start_uses} more)
      list(APPEND allowed ${more})
    endforeach()
  endif()
  file(STRINGS ${ROOT}/${file} includes REGEX "^[ \t]*#[ \t]*include")
  foreach(include ${includes})
    if(NOT include MATCHES "#[ \t]*include[ \t]*([<\"])([^>\"]+)[>\"]")
      continue()
    endif()
    set(kind "${CMAKE_MATCH_1}")
    set(name "${CMAKE_MATCH_2}")
    set(why "")
    if(kind STREQUAL "<")
      if(NOT HUE_LAYER_${layer}_POSIX)
        foreach(header ${posix_headers})
          string(FIND "${name}" "${header}" at)
          if((header MATCHES "/$" AND at EQUAL 0) OR name STREQUAL header)
            set(why "<${name}> is a POSIX header; outside platform/posix no product file includes one")
            break()
          endif()
        endforeach()
      endif()
    else()
      hue_layer_of(${name} included)
      if(NOT included OR NOT included IN_LIST allowed)
        string(REPLACE ";" ", " uses "${allowed}")
        set(why "\"${name}\" is not a header of ${folder}/ or of a layer below it (the layer ${layer} sees ${uses})")
      endif()
    endif()
    if(why)
      line_of(${ROOT}/${file} "${include}" line)
      message(NOTICE "${ROOT}/${file}:${line}: ${why}")
      math(EXPR findings "${findings} + 1")
    endif()
  endforeach()
endforeach()

if(findings GREATER 0)
  message(FATAL_ERROR "include check: ${findings} include(s) break the layer rules (see above)")
endif()
