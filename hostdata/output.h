#pragma once
// The message lines of the host-data side: each a line on standard output ending in "\n" (the
// sysop reads them on a shell). A failed write is the fatal I/O error end.

#include <source_location>
#include <string_view>

#include "platform/platform.h"

namespace hostdata {

void writeLine(platform::Platform& p, std::string_view text,
               std::source_location where = std::source_location::current());

}  // namespace hostdata
