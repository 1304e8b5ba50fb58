#pragma once
// HUEDUMP, the color export tool: the eleven colors of the host's CONFIG.SL2 as one line on
// standard output.

#include <string>
#include <vector>

#include "platform/platform.h"

namespace tools {

// The whole program; returns its exit code.
int runHueDump(platform::Platform& p, const std::vector<std::string>& args);

}  // namespace tools
