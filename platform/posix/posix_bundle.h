#pragma once
// The POSIX bundle's one body, shared by posixMain and posixToolMain. The caller's side (the
// terminal and its keyboard) comes from a factory, so that a tool, which never meets a caller,
// links nothing of the terminal: posixToolMain passes none.

#include <memory>

#include "platform/console.h"
#include "platform/display.h"
#include "platform/keyboard.h"
#include "platform/platform.h"
#include "platform/posix/posix_machine.h"

namespace platform::posix {

// The terminal on standard input and output as the program meets it; as the owner of the
// standard streams it hands the terminal over to another program and back around each
// command the machine runs, and gives it back before the fatal end's line.
class CallerSide : public StandardStreamsOwner {
 public:
  virtual Display& display() = 0;
  virtual Keyboard& keyboard() = 0;
  // The terminal given back; safe to call more than once.
  virtual void restore() = 0;
};

using CallerSideFactory = std::unique_ptr<CallerSide> (*)(Console& console);

// Runs run(platform, args) through platform::runProgram on the real machine; see posixMain.
int runBundle(int argc, char** argv, const RunFunction& run, CallerSideFactory make_caller_side,
              const OutOfMemoryEnd& memory_end);

}  // namespace platform::posix
