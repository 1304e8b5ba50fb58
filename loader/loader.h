#pragma once
// HUELOAD: hands one caller's saved colors, or the default colors, to HUEPUSH.

#include <string>
#include <vector>

#include "platform/platform.h"

namespace loader {

// HUELOAD's run function (a platform::RunFunction), args[0] being the program. It runs inside
// platform::runProgram (the POSIX bundle's, or a test's), since a user file that stays locked
// ends it through p.end; the result is the exit code.
int runLoader(platform::Platform& p, const std::vector<std::string>& args);

}  // namespace loader
