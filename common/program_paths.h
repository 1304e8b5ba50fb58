#pragma once
// The program directory and the package's paths, built from the running program's own path.

#include <string_view>

#include "common/common_texts.h"
#include "common/door_types.h"
#include "platform/machine.h"

namespace common {

// The longest program directory whose paths still fit 79 characters.
constexpr size_t kMaxProgramDirectory = kMaxPath - 11;  // strlen("HUEWARD.DAT")

// The line that refuses a longer one is common_texts.h's kProgramDirectoryTooLongLine.

// The program directory followed by HUEWARD.DAT, HUEWARD.CFG and HUEPUSH.
DoorPaths makeDoorPaths(std::string_view programDirectory);

// Builds the paths from the program directory (Machine::programDirectory). A directory longer than
// kMaxProgramDirectory is refused with one line on standard error; the result is then false.
bool buildProgramPaths(platform::Machine& machine, DoorPaths& paths);

}  // namespace common
