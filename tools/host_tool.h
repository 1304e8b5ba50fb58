#pragma once
// What HUEDUMP and HUEPUSH share: the start-up of the host-data side, the command line and the
// opening of the host's files.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "hostdata/host_data.h"
#include "platform/platform.h"

namespace tools {

// Characters of the first word that go into HostDir.
constexpr size_t kHostDirChars = 60;

// "/h", "/H", "/?", "-h", "-H" or "-?", exactly.
bool isHelpOption(std::string_view word);

// A tool's start-up: the host session (hostdata::StartHostSession), then the command line
// (args[0] the program's name), of which only the first word counts. A help option prints the
// usage text ("Usage:", an empty line, usage_line) and sets help: the tool ends then. Any other
// first word has its first 60 characters stored in HostDir. The shell has already split the
// words, so the first argument is the first word as a whole, blanks included.
struct ToolStart {
  std::shared_ptr<hostdata::HostData> session;  // shared with its exit handler
  bool help = false;                            // the usage text was printed
};
ToolStart startTool(platform::Platform& p, const std::vector<std::string>& args,
                    std::string_view usage_line);

// HUEPUSH's exit code after "Could not open CONFIG File": the colors were not stored, and the
// door and HUELOAD, which look at the hand-off's exit status, must be able to tell (HUEDUMP
// ends with 0 after the same message).
constexpr int kPushCouldNotOpenExit = 3;

// Opens CONFIG.SL2 and NODES.SL2; when that fails prints "Could not open CONFIG File" and gives
// false.
bool openHost(hostdata::HostData& d, platform::Platform& p);

}  // namespace tools
