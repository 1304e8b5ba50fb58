#pragma once
// Ending a program from anywhere: an exit code or the fatal run-time error end unwinds to the
// program's run function, then the exit handlers run, last added first, then (for a fatal
// error) the standard files are closed and the line "Runtime error NNN at SSSS:OOOO." is
// written.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <source_location>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class Machine;

// Thrown by ProgramEnd and caught only by runProgram.
struct ProgramExit {
  int code;
  bool fatal;
  uint32_t address;  // segment in the high word, offset in the low word
};

// How a run ended.
enum class EndKind {
  kReturned,      // the run function returned its exit code
  kHalted,        // ProgramEnd::halt, from anywhere in the run or in an exit handler
  kRuntimeError,  // the fatal run-time error end (ProgramEnd::runError, or memory run out
                  // where the program has no end of its own for it)
};

// The end of a run as the exit handlers see it: the exit code the program ends with so far, the
// kind of ending, and in a few words how the run ended (the message an error end showed;
// empty when the end said nothing). A fatal end says nothing.
struct RunEnd {
  int exit_code = 0;
  EndKind kind = EndKind::kReturned;
  std::string message;
};

class ProgramEnd {
 public:
  // An exit handler: runs once the run function has unwound, and sees the end.
  using ExitHandler = std::function<void(const RunEnd& end)>;

  // Room for the message of an end, kept from the start, so that an end for want of memory
  // need not find memory for its message.
  static constexpr size_t kMessageRoom = 160;
  ProgramEnd() { end_.message.reserve(kMessageRoom); }

  // Ends the program with an exit code; the exit handlers run. message says in a few words how
  // the run ended, for an exit handler that keeps a record of runs: an error end gives the
  // message it showed. It replaces a message given before.
  [[noreturn]] void halt(int code, std::string_view message = {});
  // The fatal run-time error end for an I/O failure: code is the I/O error number. The
  // address names the failing place and is the same for the same place in one build.
  [[noreturn]] void runError(int code,
                             std::source_location where = std::source_location::current());
  // The message of an end that returns from the run function instead of calling halt.
  void setMessage(std::string_view message) { end_.message = message; }

  // Adds an exit handler: runProgram runs the handlers once the run has ended, the last added
  // first, each once. A handler's own end (halt, runError) replaces the exit code, a fatal end
  // stays fatal, and the handlers after it still run and see that end.
  void addExitHandler(ExitHandler handler) { handlers_.push_back(std::move(handler)); }
  size_t exitHandlerCount() const { return handlers_.size(); }

  // The program's end when memory runs out: runProgram calls it when a std::bad_alloc leaves
  // the run (or an exit handler), and it ends the run as the program documents that end
  // (halt or runError); the exit handlers run afterwards as at any end. Without one, or when
  // it runs out of memory itself, the run takes the fatal run-time error end with code 8. The
  // last one set holds.
  void setOutOfMemoryEnd(std::function<void()> end) { out_of_memory_ = std::move(end); }

  static uint32_t addressOf(const std::source_location& where);

 private:
  friend int runProgram(ProgramEnd& end, Machine& machine, const std::function<int()>& body);
  ProgramExit outOfMemoryExit();
  // The end of the body, or of an exit handler.
  void ended(const ProgramExit& e);
  void runHandlers();

  RunEnd end_;
  uint32_t address_ = 0;
  std::vector<ExitHandler> handlers_;
  std::function<void()> out_of_memory_;
};

// How a program ends when memory runs out where nothing of the program can say so: before its
// run function has set its own end (ProgramEnd::setOutOfMemoryEnd), while the machine that runs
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
// the run-time error line. A body or exit handler that runs out of memory ends through the
// program's end for want of memory (ProgramEnd::setOutOfMemoryEnd).
int runProgram(ProgramEnd& end, Machine& machine, const std::function<int()>& body);

}  // namespace platform
