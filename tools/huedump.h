#pragma once
// HUEDUMP, the color export tool: the eleven colors of the host's CONFIG.SL2 as one line on
// standard output.

#include <string>
#include <vector>

#include "platform/platform.h"

namespace tools {

// HUEDUMP's run function (a platform::RunFunction), args[0] being the program's name. It runs
// inside platform::runProgram (the POSIX bundle's, or a test's), since its ends leave through
// p.end and the host side's exit handler runs after them; the result is the exit code.
int runHueDump(platform::Platform& p, const std::vector<std::string>& args);

}  // namespace tools
