#pragma once
// The hand-off line that carries eleven colors to HUEPUSH through the command interpreter.

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "common/door_types.h"
#include "platform/platform.h"

namespace common {

// The line "echo N N ... N | PATH" (PATH quoted for the shell when it needs it), or nothing
// when it does not fit the interpreter's 123 characters.
std::optional<std::string> buildHandOffLine(const std::array<int, kItemCount>& numbers,
                                            std::string_view commandPath);
// The numbers of a record's colors (signed bytes) and of the configuration's defaults (the
// parsed 16-bit numbers, not cut to a byte).
std::array<int, kItemCount> handOffNumbers(const UserColorRecord& record);
std::array<int, kItemCount> handOffNumbers(const DoorConfig& config);
// What handOffColors returns for a line that does not fit the interpreter's 123 characters
// (nothing was run); no exit status of a program can be this number.
inline constexpr int kHandOffLineTooLong = 256;
// Builds the line and runs it; a refused line runs nothing. Returns the interpreter's exit
// status (0 when HUEPUSH stored the colors), or kHandOffLineTooLong.
int handOffColors(platform::Platform& p, const std::array<int, kItemCount>& numbers,
                  std::string_view commandPath);

}  // namespace common
