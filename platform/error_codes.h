#pragma once
// What each DOS error code means, in the words the programs print: the one table of the codes
// a program can give (in an error report, an exit code, a message about a file). The door and
// the loader name the meaning in their messages; the BBS tools print the advice lines after
// "I/O Error Code = N" at their end. The sysop's guide lists the same codes with the same
// meanings (a test holds the two together).

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/dos_error.h"

namespace platform {

struct ErrorCodeText {
  // A few words that read on after a colon: "too many open files".
  std::string_view meaning;
  // The lines the BBS tools print after "I/O Error Code = N" at their end (then an empty line);
  // empty for most codes.
  std::span<const std::string_view> advice;
};

// The text of a code; an empty meaning for a number that is no DOS error code of this system
// (0 among them).
ErrorCodeText errorCodeText(uint16_t code);

// The running out of something the machine lends every program (file handles, memory): never
// a fault of the file itself, and not to be reported as one.
constexpr bool outOfResources(DosError e) {
  return e == DosError::kTooManyOpenFiles || e == DosError::kOutOfMemory;
}

// The line a program that is not a BBS tool ends with when memory runs out anywhere: the
// meaning of DOS error 8 in this table's words, and its code.
inline constexpr std::string_view kOutOfMemoryLine = "Out of memory (code 8).\n";

// A message about a file with the cause put before its closing full stop: "Unable to read user
// data file." and 30 give "Unable to read user data file: read fault (code 30)."; whatever
// follows the full stop (the line end) stays. A message without a full stop gets the cause at
// its end.
std::string withCause(std::string_view message, DosError cause);

}  // namespace platform
