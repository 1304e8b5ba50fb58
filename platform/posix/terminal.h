#pragma once
// The terminal on standard input and output: the one owner of the tty. It shows the console's
// screen model through the renderer (one write() per update, none when nothing changed), puts
// a terminal in raw mode for the run and gives it back at every end, and turns the
// termination signals into a request to stop that the key wait sees.
//
// Only one Terminal may exist at a time: the signal handlers reach it through static state.

#include <csignal>
#include <string>

#include "platform/console.h"
#include "platform/display.h"
#include "platform/renderer.h"

namespace platform::posix {

class Terminal : public Display {
 public:
  Terminal(Console& console, int in_fd = 0, int out_fd = 1);
  ~Terminal() override;
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  // Input is raw from construction; output processing goes off at the first update (or key
  // wait), so that what a program writes to standard output or error before it draws anything
  // (a syntax text, an error message) still has its lines returned to the first column.
  void engage();
  // One write() of what changed (none when nothing did). The window's height is read again
  // each time; when it changed, everything is drawn again.
  void flush() override;
  void forget() override;

  // Before another program runs: the terminal brought up to date, its modes given back.
  void suspend();
  // After it: raw mode taken back; what the terminal shows is no longer known, so the next
  // update draws every written cell again.
  void resume();
  // The final update, autowrap on, colors reset, cursor visible, the tty's modes and the
  // signal handlers given back. Safe to call more than once.
  void restore();

  // SIGINT, SIGTERM or SIGHUP arrived.
  bool stopRequested() const;
  // The caller's line took no more output (closed, reset): the caller has gone.
  bool lineBroken() const { return output_broken_; }

  Encoding encoding() const { return renderer_.options().encoding; }
  int height() const { return renderer_.options().height; }
  bool rawMode() const { return raw_; }
  // How many write() calls the terminal made so far (each update is one).
  int writeCalls() const { return write_calls_; }

 private:
  void enterRawMode();
  void leaveRawMode();
  void readHeight();
  void checkLineFeed();
  void send(const std::string& bytes);
  void installHandlers();
  void removeHandlers();

  ConsoleRenderer renderer_;
  int in_fd_, out_fd_;
  int tty_fd_ = -1;  // the descriptor whose modes are changed, or -1 without a terminal
  bool raw_ = false;
  bool engaged_ = false;
  bool handlers_ = false;
  bool restored_ = false;
  bool output_broken_ = false;
  int write_calls_ = 0;
  struct sigaction old_actions_[8] = {};
};

}  // namespace platform::posix
