#pragma once
// The door's command line: the caller's data and the two maintenance switches.

#include <string>
#include <string_view>
#include <vector>

#include "common/door_types.h"
#include "door/door_texts.h"

namespace door {

enum class DoorAction { kProceed, kReset, kHelp, kRefused };

// The refusal of an option with a value given more than once (a BBS whose name macro keeps the
// spaces splits a name such as "Bob /X" or "Bob /M5000" into words that look like options); the
// refusal of /X beside other words is kResetNotAlone (door_texts.h).
std::string repeatedOptionMessage(char letter);

// The longest user name kept: the name field of HUEWARD.DAT holds 40 characters.
constexpr size_t kMaxUserName = common::kNameField - 1;

// Fills caller from /U /G /O /F /A /M /T /I (case-insensitive; args[0] is the program) and
// tells what to do. Refused, with the message in refusal: /X beside any word but /?, or one of
// those eight letters given twice (the caller is still filled, from the first of each, so that
// the log can name who was refused). Otherwise /X resets, else /? shows the syntax, else the
// door proceeds.
DoorAction parseDoorOptions(const std::vector<std::string>& args, common::CallerInfo& caller,
                            std::string& refusal);

// The minutes of /I: a value of digits alone, 0 to 32767 (0: no idle time-out). Anything else
// (no digits, a blank, a sign, a point, a letter, a larger number) gives
// common::kDefaultIdleMinutes, so that a typing mistake never turns the time-out off.
int16_t idleMinutesValue(std::string_view value);

}  // namespace door
