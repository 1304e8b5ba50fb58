#include "tools/huedump.h"

#include <string>

#include "hostdata/host_data.h"
#include "tools/host_tool.h"
#include "tools/tool_texts.h"

namespace tools {

namespace {

using hostdata::HostData;

// One piece of the color line on standard output, checked at once.
void writeChecked(platform::Platform& p, const std::string& text) {
  platform::DosError e = p.machine.writeOutput(text);
  if (!platform::ok(e)) p.end.runError(platform::code(e));
}

}  // namespace

int runHueDump(platform::Platform& p, const std::vector<std::string>& args) {
  ToolStart start = startTool(p, args, kDumpUsage);
  if (start.help) return 0;
  HostData& d = *start.session;
  if (!openHost(d, p)) return 0;
  d.ReadHostConfig();
  // Eleven unsigned decimals separated by single blanks, the line ended by CR LF: the form of
  // the door's default color line and of HUEPUSH's input.
  for (int item = 0; item < hostdata::kColorCount - 1; ++item) {
    writeChecked(p, std::to_string(d.HostConfig().color(item)) + " ");
  }
  writeChecked(p, std::to_string(d.HostConfig().color(hostdata::kColorCount - 1)) + "\r\n");
  d.CloseHostFiles();
  return 0;
}

}  // namespace tools
