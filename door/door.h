#pragma once
// HUEWARD's main sequence: paths, configuration, options, the caller's record, the editor, and
// then the door's end (door_end.h) for the reason the editor stopped.

#include <string>
#include <vector>

#include "door/version.h"
#include "platform/platform.h"

namespace door {

// The rows every update sends first: the item rows and the key hints, before the help box and
// the heading, so that a caller on a slow line can read and use the menu first.
inline constexpr platform::RowSet kMenuRows =
    platform::rowRange(9, 19) | platform::rowRange(22, 22);

// HUEWARD's run function (a platform::RunFunction): the door for one caller, args[0] being the
// program. It runs inside platform::runProgram (the POSIX bundle's, or a test's), since its
// ends leave through p.end; the result is the exit code.
int runDoor(platform::Platform& p, const std::vector<std::string>& args);

}  // namespace door
