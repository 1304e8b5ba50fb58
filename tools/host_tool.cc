#include "tools/host_tool.h"

#include <array>

#include "hostdata/output.h"

namespace tools {

bool isHelpOption(std::string_view word) {
  static constexpr std::array<std::string_view, 6> kHelpOptions = {"/h", "/H", "/?",
                                                                   "-h", "-H", "-?"};
  for (std::string_view option : kHelpOptions) {
    if (word == option) return true;
  }
  return false;
}

bool startTool(hostdata::HostData& d, platform::Platform& p, const std::vector<std::string>& args,
               std::string_view usage_line) {
  hostdata::DetectMultitasker(d, p);
  hostdata::ResetHostData(d, p);
  hostdata::InitSharedFileIO(d, p);
  if (args.size() < 2) return true;  // args[0] is the program's own name
  const std::string& word = args[1];
  if (isHelpOption(word)) {
    hostdata::writeLine(p, "Usage:");
    hostdata::writeLine(p, "");
    hostdata::writeLine(p, usage_line);
    return false;
  }
  d.HostDir = word.substr(0, kHostDirChars);
  return true;
}

bool openHost(hostdata::HostData& d, platform::Platform& p) {
  if (hostdata::OpenHostFiles(d, p, hostdata::OPEN_CONFIG | hostdata::OPEN_NODES)) return true;
  hostdata::writeLine(p, "Could not open CONFIG File");
  return false;
}

}  // namespace tools
