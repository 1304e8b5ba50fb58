#pragma once
// Every line HUEPUSH and HUEDUMP print (on standard output), in one place: the usage text, the
// host they could not open, and the host-data side's lines (hostdata/host_texts.h);
// kToolTexts lists them, and the sysop's guide quotes each of them (its tests walk the table).
// The advice after "I/O Error Code = N" is the one table of codes' (platform/error_codes.h),
// the run-time error line the platform's (platform/program_end.h).

#include <string_view>

#include "hostdata/host_texts.h"
#include "platform/texts.h"

namespace tools {

// The usage text for a help option: "Usage:", an empty line, the program's line.
inline constexpr std::string_view kUsage = "Usage:";
inline constexpr std::string_view kPushUsage = "Huepush [config path]";
inline constexpr std::string_view kDumpUsage = "Huedump [config path]";

inline constexpr std::string_view kCouldNotOpenConfig = "Could not open CONFIG File";

// Every line the tools print but the empty one, their color line and the advice.
inline constexpr platform::ProgramText kToolTexts[] = {
    {kUsage},
    {kPushUsage},
    {kDumpUsage},
    {kCouldNotOpenConfig},
    {hostdata::kVersionMismatch},
    {hostdata::kNodeCountOutOfRange},
    {hostdata::kReadError},
    {hostdata::kWriteError},
    {hostdata::kIOErrorCode},
};

}  // namespace tools
