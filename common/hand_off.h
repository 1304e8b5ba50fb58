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
// Builds the line and runs it; a refused line runs nothing. The result is not looked at.
void handOffColors(platform::Platform& p, const std::array<int, kItemCount>& numbers,
                   std::string_view commandPath);

}  // namespace common
