#pragma once
// The program directory and the package's paths, built from the running program's own path.

#include <string_view>

#include "common/door_types.h"
#include "platform/machine.h"

namespace common {

// The longest program directory whose paths still fit 79 characters.
constexpr size_t kMaxProgramDirectory = kMaxPath - 11;  // strlen("HUEWARD.DAT")

// The start of the line that refuses a longer one; the directory follows.
inline constexpr const char* kProgramDirectoryTooLong =
    "Program directory too long (at most 68 characters)";

// The program directory followed by HUEWARD.DAT, HUEWARD.CFG and HUEPUSH.
DoorPaths makeDoorPaths(std::string_view programDirectory);

// Builds the paths from the program directory (Machine::programDirectory). A directory longer than
// kMaxProgramDirectory is refused with one line on standard error; the result is then false.
bool buildProgramPaths(platform::Machine& machine, DoorPaths& paths);

}  // namespace common
