#pragma once
// HUELOAD: hands one caller's saved colors, or the default colors, to HUEPUSH.

#include <string>
#include <vector>

#include "platform/platform.h"

namespace loader {

// The whole program: its exit code once the exit handlers have run.
int runLoader(platform::Platform& p, const std::vector<std::string>& args);

}  // namespace loader
