#pragma once
// The terminal on standard input and output: the one owner of the caller's terminal. It owns
// the caller's line (whose kind it asks), the caller's size (learned by TerminalSize from what
// the line and the environment give), the keyboard that reads the line, and the renderer that
// shows the console's screen model (one write() per update, none when nothing changed). It puts
// a terminal in raw mode for the run and gives it back at every end, gives the screen back when
// job control stops the program and draws it again when it goes on, and turns the termination
// signals into a request to stop that the key wait sees.
//
// Only one Terminal may exist at a time: the signal handlers reach the one record they need
// (the tty and its modes, where to write, the flags they raise) through static storage.

#include <csignal>
#include <string>
#include <utility>
#include <vector>

#include "platform/console.h"
#include "platform/display.h"
#include "platform/posix/caller_line.h"
#include "platform/posix/posix_keyboard.h"
#include "platform/renderer.h"
#include "platform/terminal_size.h"

namespace platform::posix {

class Terminal : public Display {
 public:
  // How long the size question at start waits for the terminal's answer.
  static constexpr int kSizeQueryMs = 500;
  // The write bound of the caller's line: how long the last update, the one before another
  // program runs, or a message drained before the door's end may wait for the line to take it.
  static constexpr int kLastWriteWaitMs = CallerLine::kWriteBoundMs;

  Terminal(Console& console, int in_fd = 0, int out_fd = 1);
  ~Terminal() override;
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  // Input is raw from construction; output processing goes off at the first update (or key
  // wait), so that what a program writes to standard output or error before it draws anything
  // (a syntax text, an error message) still has its lines returned to the first column.
  void engage();
  // One write() of what changed (none when nothing did). Before the first positioned drawing
  // a caller of unknown size is asked for it once; after a SIGWINCH or SIGCONT the size is read
  // again and everything drawn again, and so it is once after a size learned late. The update
  // is held while the line has not yet taken the last one whole (on a socket: while it holds
  // more than the last update's bytes); a later flush sends the model as it is then.
  void flush() override;
  void forget() override;
  void forgetRows(RowSet rows) override { renderer_.forgetRows(rows); }
  bool holding() const override { return holding_; }
  int64_t msSinceFlush() const override;
  // Everything held goes out now, after what the line holds already, and the line is waited on
  // until it has taken it, at most kLastWriteWaitMs. False when the caller has gone (the line
  // broke, or a termination signal came).
  bool drain() override;
  void sendFirst(RowSet rows) override { renderer_.setFirstRows(rows); }
  // The stream sent, then row 25 blanked between saving and restoring the cursor, only on a
  // terminal whose 25 rows (and 80 columns or more) were learned.
  void blankRow25AfterStream() override;

  // Before another program runs: the terminal brought up to date, its modes given back.
  void suspend();
  // After it: raw mode taken back. When it ended well (status 0) what the terminal shows is no
  // longer known, so the next update draws every written cell again; when it failed, what it
  // printed is left for the program to add to (only the cursor and colors are unknown).
  void resume(int command_status = 0);
  // The final update, autowrap on, colors reset, cursor visible, the tty's modes and the
  // signal handlers given back. Safe to call more than once.
  void restore();

  // SIGINT, SIGTERM, SIGHUP (or a first SIGXCPU or SIGALRM) arrived.
  bool stopRequested() const;
  // The caller's line took no more output (closed, reset): the caller has gone.
  bool lineBroken() const { return line_.broken(); }
  CallerLine& line() { return line_; }
  PosixKeyboard& keyboard() { return keyboard_; }
  const TerminalSize& size() const { return size_; }

  Encoding encoding() const { return renderer_.options().encoding; }
  int height() const { return renderer_.options().height; }
  int width() const { return renderer_.options().width; }
  bool rawMode() const { return raw_; }
  // How many write() calls the terminal made so far (each update is one).
  int writeCalls() const { return write_calls_; }

 private:
  void enterRawMode();
  void leaveRawMode();
  bool readWindowSize(int& rows, int& columns) const;
  void askSizeOnce();
  void applySize();
  bool takeSignals();
  void checkLineFeed();
  void update(bool may_hold);
  void send(const std::string& bytes);
  void installHandlers();
  void removeHandlers();
  bool foreground() const;

  Console& console_;
  int in_fd_, out_fd_;
  CallerLine line_;
  TerminalSize size_;
  PosixKeyboard keyboard_;
  ConsoleRenderer renderer_;
  int tty_fd_ = -1;  // the descriptor whose modes are changed, or -1 without a terminal
  bool raw_ = false;
  bool engaged_ = false;
  bool handlers_ = false;
  bool job_control_ = false;  // the job-control signals are handled (a terminal)
  bool restored_ = false;
  bool holding_ = false;
  size_t frame_allowance_ = 0;  // bytes of the last update sent
  int64_t flushed_at_ms_;       // the coarse monotonic clock at the last flush
  bool handed_over_ = false;    // another program has the terminal
  int write_calls_ = 0;
  std::vector<std::pair<int, struct sigaction>> old_actions_;
};

}  // namespace platform::posix
