#pragma once
// HUEWARD's main sequence: paths, configuration, options, the caller's record, the editor, and
// then the door's end (door_end.h) for the reason the editor stopped.

#include <string>
#include <vector>

#include "door/version.h"
#include "platform/platform.h"

namespace door {

// HUEWARD's run function (a platform::RunFunction): the door for one caller, args[0] being the
// program. It runs inside platform::runProgram (the POSIX bundle's, or a test's), since its
// ends leave through p.end; the result is the exit code.
int runDoor(platform::Platform& p, const std::vector<std::string>& args);

}  // namespace door
