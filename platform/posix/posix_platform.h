#pragma once
// The real machine, bundled: what each program's main.cc builds before it calls its run
// function. posixMain takes the terminal on standard input and output for the run (the door
// and the loader); posixToolMain leaves it alone, for tools that never draw and whose
// standard output carries only their own lines.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error_codes.h"
#include "platform/platform.h"

namespace platform::posix {

// Runs run(platform, args) with args the command line as strings (argv[0] included) through
// platform::runProgram, and returns the exit code. First of all, descriptors 0, 1 and 2 are
// made open (/dev/null on a closed one); a standard stream that was closed then fails every
// read or write of the program with 6 (invalid handle), as a handle that is not open does. The
// terminal is given back at every end; an unexpected C++ exception gives it back too, writes one
// line to standard error and makes the exit code 255. SIGPIPE and SIGXFSZ are ignored, so that
// a write to a closed pipe or past a file-size limit fails like any other write. Room is kept
// from the start for an end for want of memory: the first allocation that fails gives it back
// and fails for good (std::bad_alloc), and the run ends through the program's end for want of
// memory (ProgramEnd::setOutOfMemoryEnd; or memory_end, before the run function runs).
int posixMain(int argc, char** argv, const RunFunction& run,
              const OutOfMemoryEnd& memory_end = {kOutOfMemoryLine});

// The same without the terminal: the tty's modes are never touched, the display does
// nothing and the keyboard never has a key.
int posixToolMain(int argc, char** argv, const RunFunction& run,
                  const OutOfMemoryEnd& memory_end = kFatalOutOfMemoryEnd);

}  // namespace platform::posix
