#pragma once
// HUEWARD's main sequence: paths, configuration, options, the caller's record, the editor, and
// the door's normal end.

#include <string>
#include <vector>

#include "door/door_state.h"
#include "platform/platform.h"

namespace door {

inline constexpr const char* kVersion = "1.5";

// Runs the door for one caller; args[0] is the program. The result is the exit code.
int runDoor(platform::Platform& p, const std::vector<std::string>& args);

// The normal end: the record saved, the screen restored and cleared, exit code 0.
[[noreturn]] void endDoor(DoorState& s);

}  // namespace door
