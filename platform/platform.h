#pragma once
// The bundle of services a program runs on: handed to each program's run function, built by
// main.cc from the POSIX implementations and by tests from the simulated ones.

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

}  // namespace platform
