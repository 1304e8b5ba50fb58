#pragma once
// HUEDUMP, the color export tool: the eleven colors of the host's CONFIG.SL2 as one line on
// standard output.

#include <string>
#include <vector>

#include "platform/platform.h"

namespace tools {

// The whole program, args[0] being the program's name; returns its exit code. It runs its
// body through platform::runProgram itself, so that the exit handlers of the host-data side
// run while the state they refer to is alive.
int runHueDump(platform::Platform& p, const std::vector<std::string>& args);

}  // namespace tools
