#pragma once
// A program on a pseudo-terminal with a terminal emulator on the other side: what the program
// sends is read into the emulator, keys are written to it, and the screen is read back. The
// emulator answers what a terminal is asked (the cursor position report) unless told not to.
// Time limits only guard against a hung program; they decide nothing.

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/terminal_screen.h"

namespace hue_test_support {

class PtyProgram {
 public:
  using Clock = std::chrono::steady_clock;

  // An emulator of rows x cols; the program is started at once on a new pseudo-terminal that
  // reports launch.pty's size, or the emulator's when launch.pty is not set.
  explicit PtyProgram(Launch launch, int rows = 25, int cols = 80);

  // One read of at most wait_ms into the emulator; false once the program's side is closed.
  bool pump(int wait_ms);
  // Reads until done() holds; false when the program's side closed first or the guard time
  // ran out (done() is asked once more then).
  bool pumpUntil(const std::function<bool()>& done, int guard_ms = 20'000);
  // Reads until the program has sent nothing for quiet_ms.
  void pumpQuiet(int quiet_ms = 300);
  // Reads what is left, then waits for the program: its exit status (code, or 128 + signal).
  int finish(int guard_ms = 20'000);
  int signal() const { return process_.signal(); }

  bool send(std::string_view bytes) { return process_.write(bytes); }
  // Bytes that reach the terminal but not the program: line noise on the caller's side.
  void garble(std::string_view bytes) { screen_.feed(bytes); }
  // The caller hangs up.
  void hangUp() { process_.hangUp(); }
  // Whether the terminal answers what it is asked (on by default).
  void answerQueries(bool yes) { answers_ = yes; }

  TerminalScreen& screen() { return screen_; }
  const TerminalScreen& screen() const { return screen_; }
  // Everything the program sent, as it came.
  const std::string& output() const { return process_.output(); }
  // "" when everything the program sent may go to a caller's terminal (terminal_output.h).
  std::string outputOffence() const;
  Process& process() { return process_; }
  pid_t pid() const { return process_.pid(); }
  // The master side, for the terminal's modes and its foreground process group.
  int terminal() const { return process_.terminal(); }
  // The terminal's foreground process group: the program itself when it runs as a job.
  pid_t foregroundGroup() const;

  // When the output byte at offset had been read (the read that brought it).
  Clock::time_point timeOfByte(size_t offset) const;
  // When the first read after the one that brought the output byte at offset came (the time
  // the program's next write arrived); now when none came yet.
  Clock::time_point timeOfNextRead(size_t offset) const;

 private:
  static Launch onPty(Launch launch, int rows, int cols);

  TerminalScreen screen_;
  Process process_;
  bool answers_ = true;
  struct Read {
    Clock::time_point at;
    size_t end;  // output size after the read
  };
  std::vector<Read> reads_;
};

}  // namespace hue_test_support
