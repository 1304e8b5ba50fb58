#pragma once
// The rest of the machine: environment, the program's own path, the command interpreter and
// the standard input and output streams.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/dos_error.h"

namespace platform {

class Machine {
 public:
  virtual ~Machine() = default;
  virtual std::optional<std::string> environment(std::string_view name) = 0;
  // Full path of the running program file.
  virtual std::string programPath() = 0;
  // The program directory, where the package's files lie beside the program: programPath() up
  // to and including its last '/'; empty when it has none.
  std::string programDirectory() {
    std::string path = programPath();
    size_t slash = path.find_last_of('/');
    path.resize(slash == std::string::npos ? 0 : slash + 1);
    return path;
  }
  // Runs one line through the command interpreter (COMSPEC, else /bin/sh, with -c LINE) and
  // waits for it. The terminal is brought up to date and handed over for the run, then taken
  // back. Returns the interpreter's exit status as a shell reports it: 127 when it could not be
  // started, 128 plus the signal's number when a signal ended it.
  virtual int runCommand(std::string_view line) = 0;

  virtual DosError writeOutput(std::string_view text) = 0;  // standard output
  virtual DosError writeError(std::string_view text) = 0;   // standard error
  // Reads up to buffer.size() bytes of standard input; got 0 at the end of input.
  virtual DosError readInput(std::span<uint8_t> buffer, size_t& got) = 0;
  // Flushes and closes the program's standard input and output text streams. Later writes
  // still reach the standard output handle (the fatal run-time error line uses it).
  virtual void closeStandardFiles() = 0;
};

}  // namespace platform
