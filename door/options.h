#pragma once
// The door's command line: the caller's data and the two maintenance switches.

#include <string>
#include <string_view>
#include <vector>

#include "common/door_types.h"

namespace door {

enum class DoorAction { kProceed, kReset, kHelp };

// The longest user name kept: the name field of HUEWARD.DAT holds 40 characters.
constexpr size_t kMaxUserName = common::kNameField - 1;

// Fills caller from /U /G /O /F /A /M /T /I (the first of each, case-insensitive; args[0] is
// the program) and tells what to do: /X resets, else /? shows the syntax, else the door
// proceeds.
DoorAction parseDoorOptions(const std::vector<std::string>& args, common::CallerInfo& caller);

// The minutes of /I: a value of digits alone, 0 to 32767 (0: no idle time-out). Anything else
// (no digits, a blank, a sign, a point, a letter, a larger number) gives
// common::kDefaultIdleMinutes, so that a typing mistake never turns the time-out off.
int16_t idleMinutesValue(std::string_view value);

}  // namespace door
