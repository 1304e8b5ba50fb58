# The include check of every build: cmake -DROOT=<source tree> -P check_includes.cmake reads the
# #include lines of every product source and header under ROOT and fails, naming each file and
# line, when
#   - a file outside platform/posix includes a POSIX header: only platform/posix speaks to the
#     system, or
#   - a file includes a header of a layer above its own or beside it. Each folder sees its own
#     headers and those of the layers below it:
#       platform (the core)            -> nothing else
#       platform/sim, platform/posix   -> the core
#       common, hostdata, launcher     -> the core
#       door, loader                   -> common, the core
#       tools                          -> hostdata, the core
#     and a program's start (main.cc, *_main.cc) the POSIX platform as well.
# Test programs (*_test.cc) and test-only headers (testing/ folders) are not product files.
cmake_minimum_required(VERSION 3.20)

if(NOT DEFINED ROOT)
  message(FATAL_ERROR "usage: cmake -DROOT=<source tree> -P check_includes.cmake")
endif()

set(posix_headers
  aio.h arpa/ cerrno csignal dirent.h dlfcn.h errno.h fcntl.h fnmatch.h ftw.h glob.h grp.h
  libgen.h libtelnet.h linux/ mqueue.h net/ netdb.h netinet/ poll.h pthread.h pty.h pwd.h sched.h
  semaphore.h signal.h spawn.h strings.h sys/ syslog.h termios.h unistd.h utime.h utmp.h
  wordexp.h)

set(core "^platform/[^/]+$")
set(sim "^platform/sim/[^/]+$")
set(posix "^platform/posix/[^/]+$")
set(layers_platform ${core})
set(layers_platform/sim ${sim} ${core})
set(layers_platform/posix ${posix} ${core})
set(layers_common "^common/[^/]+$" ${core})
set(layers_hostdata "^hostdata/[^/]+$" ${core})
set(layers_launcher "^launcher/[^/]+$" ${core})
set(layers_door "^door/[^/]+$" "^common/[^/]+$" ${core})
set(layers_loader "^loader/[^/]+$" "^common/[^/]+$" ${core})
set(layers_tools "^tools/[^/]+$" "^hostdata/[^/]+$" ${core})

set(files "")
foreach(folder platform common door loader hostdata tools launcher)
  file(GLOB_RECURSE found RELATIVE ${ROOT} ${ROOT}/${folder}/*.h ${ROOT}/${folder}/*.cc)
  list(APPEND files ${found})
endforeach()
list(FILTER files EXCLUDE REGEX "_test\\.cc$|(^|/)testing/")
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
  if(file MATCHES "^platform/(sim|posix)/")
    set(folder platform/${CMAKE_MATCH_1})
  else()
    string(REGEX REPLACE "/.*" "" folder "${file}")
  endif()
  set(allowed ${layers_${folder}})
  if(file MATCHES "(^|/)(main|[A-Za-z0-9_]+_main)\\.cc$")
    list(APPEND allowed ${posix})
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
      if(NOT folder STREQUAL "platform/posix")
        foreach(header ${posix_headers})
          string(FIND "${name}" "${header}" at)
          if((header MATCHES "/$" AND at EQUAL 0) OR name STREQUAL header)
            set(why "<${name}> is a POSIX header; outside platform/posix no product file includes one")
            break()
          endif()
        endforeach()
      endif()
    else()
      set(seen FALSE)
      foreach(pattern ${allowed})
        if(name MATCHES "${pattern}")
          set(seen TRUE)
        endif()
      endforeach()
      if(NOT seen)
        set(why "\"${name}\" is not a header of ${folder}/ or of a layer below it")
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
