#pragma once
// The whole simulated machine, owned in one place, for in-process runs of a program.

#include "platform/platform.h"
#include "platform/sim/sim_clock.h"
#include "platform/sim/sim_display.h"
#include "platform/sim/sim_files.h"
#include "platform/sim/sim_keyboard.h"
#include "platform/sim/sim_machine.h"
#include "platform/sim/sim_multitasker.h"

namespace platform::sim {

struct SimPlatform {
  Screen screen;
  Console console{screen};
  SimClock clock;
  SimDisplay display{&clock};
  SimKeyboard keyboard{clock};
  SimFiles files;
  SimMachine machine;
  SimMultitasker multitasker;
  ProgramEnd end;
  Platform platform{console, display, keyboard, clock, files, machine, multitasker, end};
};

}  // namespace platform::sim
