#pragma once
// Ending a program from anywhere: an exit code or the fatal run-time error end unwinds to the
// program's run function, then the chain of exit handlers runs, then (for a fatal error) the
// standard files are closed and the line "Runtime error NNN at SSSS:OOOO." is written.

#include <cstdint>
#include <functional>
#include <source_location>
#include <string>
#include <string_view>

namespace platform {

class Machine;

// Thrown by ProgramEnd and caught only by runProgram.
struct ProgramExit {
  int code;
  bool fatal;
  uint32_t address;  // segment in the high word, offset in the low word
};

class ProgramEnd {
 public:
  using ExitProc = std::function<void()>;

  // Ends the program with an exit code; the exit handlers run. reason says in a few words how
  // the run ended, for an exit handler that keeps a record of runs: an error end gives the
  // message it showed. It replaces a reason given before.
  [[noreturn]] void halt(int code, std::string_view reason = {});
  // The fatal run-time error end for an I/O failure: code is the I/O error number. The
  // address names the failing place and is the same for the same place in one build.
  [[noreturn]] void runError(int code,
                             std::source_location where = std::source_location::current());
  // The reason of an end that returns from the run function instead of calling halt.
  void setReason(std::string_view reason) { reason_ = reason; }

  // For the exit handlers, while they run: the exit code the program ends with so far,
  // whether it is the fatal error end, and the reason its end gave (empty for none).
  int exitCode() const { return exit_code_; }
  bool fatalEnd() const { return fatal_; }
  const std::string& reason() const { return reason_; }

  // The exit handler chain: a handler that installs itself remembers the one it replaces and
  // reinstalls it when it runs, so that handlers run last-installed first.
  ExitProc exitProc;

  static uint32_t addressOf(const std::source_location& where);

 private:
  friend int runProgram(ProgramEnd& end, Machine& machine, const std::function<int()>& body);
  int exit_code_ = 0;
  bool fatal_ = false;
  std::string reason_;
};

// Runs a program body: returns its exit code after the exit handlers and, for a fatal error,
// the run-time error line.
int runProgram(ProgramEnd& end, Machine& machine, const std::function<int()>& body);

}  // namespace platform
