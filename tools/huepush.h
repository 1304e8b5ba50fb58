#pragma once
// HUEPUSH, the color import tool: eleven numbers from standard input into the colors of the
// host's CONFIG.SL2.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace tools {

// The write-back of the colors is serialised among the package's own programs by a waiting lock
// on this one byte of CONFIG.SL2, far past the end of the file, so that the record itself is
// never locked and its readers are never refused.
constexpr int64_t kConfigWriteLockOffset = 0x7FFF0000;

// HUEPUSH's run function (a platform::RunFunction), args[0] being the program's name. It runs
// inside platform::runProgram (the POSIX bundle's, or a test's), since its ends leave through
// p.end and the host side's exit handler runs after them; the result is the exit code.
int runHuePush(platform::Platform& p, const std::vector<std::string>& args);

}  // namespace tools
