#pragma once
// The bundle of services a program runs on: handed to each program's run function, built by
// main.cc from the POSIX implementations and by tests from the simulated ones.

#include <functional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/display.h"
#include "platform/files.h"
#include "platform/keyboard.h"
#include "platform/machine.h"
#include "platform/multitasker.h"
#include "platform/program_end.h"

namespace platform {

struct Platform {
  Console& console;
  Display& display;
  Keyboard& keyboard;
  Clock& clock;
  Files& files;
  Machine& machine;
  Multitasker& multitasker;
  ProgramEnd& end;
};

// A program's run function: the program on a platform, with its command line as strings
// (args[0] the program). Its ends leave through platform.end, so its caller runs it inside the
// one runProgram of the run (the POSIX bundle does, and so does a test of a whole run); the
// result is the exit code.
using RunFunction = std::function<int(Platform&, const std::vector<std::string>&)>;

}  // namespace platform
