#pragma once
// HUEWARD's main sequence: paths, configuration, options, the caller's record, the editor, and
// the door's normal end.

#include <string>
#include <vector>

#include "door/door_state.h"
#include "platform/platform.h"

namespace door {

inline constexpr const char* kVersion = "1.5";

// HUEWARD's run function (a platform::RunFunction): the door for one caller, args[0] being the
// program. It runs inside platform::runProgram (the POSIX bundle's, or a test's), since its
// ends leave through p.end; the result is the exit code.
int runDoor(platform::Platform& p, const std::vector<std::string>& args);

// The door's one end once the caller is known, for the caller's ESC, the time limit and the
// caller gone alike: the record saved, the screen restored and cleared, exit code 0. After a
// failed hand-off "Your colors could not be stored (code N)." is shown on row 24 first. A
// message on the screen (that one, or the caller's own when hold_message is true) stays there
// while the record is saved and is held for the caller afterwards (holdMessage).
[[noreturn]] void endDoor(DoorState& s, bool hold_message = false);

}  // namespace door
