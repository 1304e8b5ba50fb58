#include "door/options.h"

#include <cstdint>
#include <string_view>

#include "common/options.h"
#include "platform/ascii.h"

namespace door {

namespace {

// The options that carry a value: each may be given once.
constexpr std::string_view kValueLetters = "UGOFAMTI";

// Why the command line is refused, or nothing.
std::string refusalOf(const std::vector<std::string>& args) {
  if (common::findOption(args, 'X')) {
    for (size_t i = 1; i < args.size(); ++i) {
      if (!common::isOption(args[i], 'X') && !common::isOption(args[i], '?')) {
        return std::string(kResetNotAlone);
      }
    }
  }
  for (char letter : kValueLetters) {
    if (common::optionCount(args, letter) > 1) return repeatedOptionMessage(letter);
  }
  return std::string();
}

}  // namespace

std::string repeatedOptionMessage(char letter) {
  return platform::fillText(kRepeatedOption, {std::string_view(&letter, 1)});
}

DoorAction parseDoorOptions(const std::vector<std::string>& args, common::CallerInfo& caller,
                            std::string& refusal) {
  using common::findOption;
  using common::optionValue;
  caller = common::CallerInfo{};
  refusal = refusalOf(args);
  if (auto i = findOption(args, 'U')) {
    caller.userName = common::normaliseUserName(optionValue(args, *i));
    // Longer names are cut to what the user file can store.
    if (caller.userName.size() > kMaxUserName) caller.userName.resize(kMaxUserName);
  }
  if (auto i = findOption(args, 'G')) {
    std::string_view value = optionValue(args, *i);
    char c = value.empty() ? '\0' : value[0];
    caller.displayMode = platform::asciiUpper(c);
  }
  struct Numeric {
    char letter;
    int16_t* field;
  };
  const Numeric numeric[] = {{'O', &caller.nodeNumber},
                             {'F', &caller.secondaryAccess},
                             {'A', &caller.accessLevel},
                             {'M', &caller.minutesLeft},
                             {'T', &caller.timeAllowed}};
  for (const Numeric& n : numeric) {
    if (auto i = findOption(args, n.letter))
      *n.field = common::decimalValue16(optionValue(args, *i));
  }
  if (auto i = findOption(args, 'I')) caller.idleMinutes = idleMinutesValue(optionValue(args, *i));
  if (!refusal.empty()) return DoorAction::kRefused;
  if (findOption(args, 'X')) return DoorAction::kReset;
  if (findOption(args, '?')) return DoorAction::kHelp;
  return DoorAction::kProceed;
}

int16_t idleMinutesValue(std::string_view value) {
  if (value.empty()) return common::kDefaultIdleMinutes;
  int32_t minutes = 0;
  for (char c : value) {
    if (c < '0' || c > '9') return common::kDefaultIdleMinutes;
    minutes = minutes * 10 + (c - '0');
    if (minutes > INT16_MAX) return common::kDefaultIdleMinutes;
  }
  return static_cast<int16_t>(minutes);
}

}  // namespace door
