#pragma once
// The lines the host-data side prints for HUEDUMP and HUEPUSH (on standard output), in one
// place: a CONFIG.SL2 the tools cannot use, a node or chat record the record I/O gave up on, and
// the code of the last I/O error at the end. The tools list them in their table of texts
// (tools/tool_texts.h).

#include <string_view>

namespace hostdata {

inline constexpr std::string_view kVersionMismatch =
    "Version mismatch -- Please run CONFIG program";
inline constexpr std::string_view kNodeCountOutOfRange =
    "Node count out of range -- Please run CONFIG program";

// The record I/O's report of the operation it gave up on: its code and the file.
inline constexpr std::string_view kReadError = "READ Error {N} on file {NAME}";
inline constexpr std::string_view kWriteError = "WRITE Error {N} on file {NAME}";
inline constexpr std::string_view kLockError = "LOCK Error {N} on file {NAME}";
inline constexpr std::string_view kUnlockError = "UNLOCK Error {N} on file {NAME}";

// The exit handler's line after an I/O error; the advice of its code follows
// (platform/error_codes.h).
inline constexpr std::string_view kIOErrorCode = "I/O Error Code = {N}";

}  // namespace hostdata
