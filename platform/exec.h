#pragma once
// Handing the process over to another program, the way a launcher starts the program it is
// there for: an inherited handle taken as the caller's line, variables set for the program to
// come, then the program file started in this program's place. Nothing of this program runs
// after a start that succeeds.

#include <string>
#include <string_view>
#include <vector>

#include "platform/dos_error.h"

namespace platform {

// What an inherited handle is open as.
enum class HandleKind {
  kSocket,  // a stream socket connected to its peer: the only kind that can be a caller's line
  kListeningSocket,    // a stream socket that waits for connections (a BBS's listener)
  kUnconnectedSocket,  // a stream socket neither connected nor listening
  kDatagramSocket,
  kOtherSocket,  // a socket of another type: sequenced packets, raw
  kNotOpen,      // no open handle of this process under that number
  kFile,
  kDirectory,
  kPipe,
  kTerminal,
  kCharacterDevice,
  kBlockDevice,
  kOther,
};

// How a step went: kNone, or the DOS error code with the system's own words for the failure.
struct ExecResult {
  DosError error = DosError::kNone;
  std::string reason;

  bool ok() const { return error == DosError::kNone; }
};

class Exec {
 public:
  virtual ~Exec() = default;

  virtual HandleKind handleKind(int handle) = 0;
  // Makes the inherited handle this program's standard input and output (and so the started
  // program's); the handle's own number is closed unless it is 0, 1 or 2. Standard error stays.
  virtual ExecResult takeCallerLine(int handle) = 0;
  // Sets a variable of the environment the started program gets, replacing an inherited one.
  virtual ExecResult setEnvironment(std::string_view name, std::string_view value) = 0;
  // Starts the program file at path in this program's place, with args as its command line
  // (args[0] the program as named). Returns only when it could not be started.
  virtual ExecResult replace(const std::string& path, const std::vector<std::string>& args) = 0;
};

}  // namespace platform
