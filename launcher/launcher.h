#pragma once
// hueward-door's run: the drop file named on its command line read, the caller's line taken
// from DOOR32.SYS's socket, and the process handed over to the HUEWARD beside the launcher,
// started with the caller's options.

#include <string>
#include <vector>

#include "launcher/launcher_texts.h"
#include "platform/exec.h"
#include "platform/platform.h"

namespace launcher {

// Returns 1 for a failure (one line on standard error, "hueward-door: ..."; kOutOfMemoryLine
// when memory runs out anywhere), 0 for the usage text or a caller without ANSI; a start that
// succeeds never returns. When HUEWARD.LOG is in the launcher's directory, every failure and a
// caller without ANSI add a line to it, with the caller's name and node as far as the drop
// file gave them.
int runLauncher(platform::Platform& platform, platform::Exec& exec,
                const std::vector<std::string>& args);

}  // namespace launcher
