#include "tools/host_tool.h"

#include <array>

#include "hostdata/output.h"
#include "tools/tool_texts.h"

namespace tools {

bool isHelpOption(std::string_view word) {
  static constexpr std::array<std::string_view, 6> kHelpOptions = {"/h", "/H", "/?",
                                                                   "-h", "-H", "-?"};
  for (std::string_view option : kHelpOptions) {
    if (word == option) return true;
  }
  return false;
}

ToolStart startTool(platform::Platform& p, const std::vector<std::string>& args,
                    std::string_view usage_line) {
  ToolStart start{hostdata::StartHostSession(p)};
  if (args.size() < 2) return start;  // args[0] is the program's own name
  const std::string& word = args[1];
  if (isHelpOption(word)) {
    hostdata::writeLine(p, kUsage);
    hostdata::writeLine(p, "");
    hostdata::writeLine(p, usage_line);
    start.help = true;
    return start;
  }
  start.session->SetHostDir(word.substr(0, kHostDirChars));
  return start;
}

bool openHost(hostdata::HostData& d, platform::Platform& p) {
  if (d.OpenHostFiles(hostdata::OPEN_CONFIG | hostdata::OPEN_NODES)) return true;
  hostdata::writeLine(p, kCouldNotOpenConfig);
  return false;
}

}  // namespace tools
