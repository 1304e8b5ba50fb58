#pragma once
// Ending a program from anywhere: an exit code or the fatal run-time error end unwinds to the
// program's run function, then the chain of exit handlers runs, then (for a fatal error) the
// standard files are closed and the line "Runtime error NNN at SSSS:OOOO." is written.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <source_location>
#include <span>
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

  // Room for the reason of an end, kept from the start, so that an end for want of memory
  // need not find memory for its reason.
  static constexpr size_t kReasonRoom = 160;
  ProgramEnd() { reason_.reserve(kReasonRoom); }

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

  // The program's end when memory runs out: runProgram calls it when a std::bad_alloc leaves
  // the run (or an exit handler), and it ends the run as the program documents that end
  // (halt or runError); the exit handlers run afterwards as at any end. Without one, or when
  // it runs out of memory itself, the run takes the fatal run-time error end with code 8.
  ExitProc outOfMemory;

  static uint32_t addressOf(const std::source_location& where);

 private:
  friend int runProgram(ProgramEnd& end, Machine& machine, const std::function<int()>& body);
  int exit_code_ = 0;
  bool fatal_ = false;
  std::string reason_;
};

// How a program ends when memory runs out where nothing of the program can say so: before its
// run function has installed its own end (ProgramEnd::outOfMemory), while the machine that runs
// it is made, or when not even the room kept for such an end can be had at the start. line, with
// its line end, goes to standard error as it stands and the exit code is 1; or, with fatal, the
// fatal run-time error line for code 8 goes to standard output and the exit code is 8. Made without
// taking memory.
struct OutOfMemoryEnd {
  std::string_view line;
  bool fatal = false;
};
inline constexpr OutOfMemoryEnd kFatalOutOfMemoryEnd{{}, true};

// The fatal run-time error line, "Runtime error NNN at SSSS:OOOO.\n", into out (made without
// taking memory); its length.
size_t runtimeErrorLine(int code, uint32_t address, std::span<char, 64> out);

// Runs a program body: returns its exit code after the exit handlers and, for a fatal error,
// the run-time error line. A body or exit handler that runs out of memory ends through
// ProgramEnd::outOfMemory.
int runProgram(ProgramEnd& end, Machine& machine, const std::function<int()>& body);

}  // namespace platform
