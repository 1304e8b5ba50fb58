#include "hostdata/output.h"

#include <string>

namespace hostdata {

void writeLine(platform::Platform& p, std::string_view text, std::source_location where) {
  std::string line(text);
  line += '\n';
  platform::DosError e = p.machine.writeOutput(line);
  if (!platform::ok(e)) p.end.runError(platform::code(e), where);
}

}  // namespace hostdata
