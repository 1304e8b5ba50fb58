#pragma once
// The terminal on standard input and output: the one owner of the tty. It shows the console's
// screen model through the renderer (one write() per update, none when nothing changed), keeps
// the caller's size, puts a terminal in raw mode for the run and gives it back at every end,
// stops and comes back with job control, and turns the termination signals into a request to
// stop that the key wait sees.
//
// Only one Terminal may exist at a time: the signal handlers reach it through static state.

#include <csignal>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/console.h"
#include "platform/display.h"
#include "platform/posix/caller_line.h"
#include "platform/renderer.h"

namespace platform::posix {

class Terminal : public Display {
 public:
  // How long the size question at start waits for the terminal's answer.
  static constexpr int kSizeQueryMs = 500;
  // How long the last update, or the one before another program runs, may wait for a socket
  // to take it.
  static constexpr int kLastWriteWaitMs = 2000;
  // The largest size taken from any source; a larger number is no answer.
  static constexpr int kMaxDimension = 9999;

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
  // again and everything drawn again. On a socket the update is held while the line has not
  // yet taken more than the last update's bytes; a later flush sends the model as it is then.
  void flush() override;
  void forget() override;
  bool holding() const override { return holding_; }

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

  // The caller's size as the keyboard learned it from the input: the answer to the size
  // question (a cursor position report) or a window-size report.
  void positionReported(int rows, int columns);
  void windowReported(int rows, int columns);
  // Set by the keyboard: reads input until the size question is answered (and, on telnet,
  // the window-size request) or timeout_ms passed, keeping every key typed meanwhile.
  std::function<void(int timeout_ms)> await_size_answer;
  // Whether an answer about the size is still awaited.
  bool awaitingSizeAnswer() const;

  Encoding encoding() const { return renderer_.options().encoding; }
  int height() const { return renderer_.options().height; }
  int width() const { return renderer_.options().width; }
  bool rawMode() const { return raw_; }
  // How many write() calls the terminal made so far (each update is one).
  int writeCalls() const { return write_calls_; }

 private:
  void enterRawMode();
  void leaveRawMode();
  void learnSize();
  bool readWindowSize(int& rows, int& columns) const;
  void setSize(int rows, int columns);
  void askSizeOnce();
  bool takeSignals();
  void checkLineFeed();
  void send(const std::string& bytes);
  void installHandlers();
  void removeHandlers();
  bool foreground() const;

  Console& console_;
  ConsoleRenderer renderer_;
  int in_fd_, out_fd_;
  CallerLine line_;
  int tty_fd_ = -1;  // the descriptor whose modes are changed, or -1 without a terminal
  bool raw_ = false;
  bool engaged_ = false;
  bool handlers_ = false;
  bool restored_ = false;
  bool holding_ = false;
  size_t frame_allowance_ = 0;  // bytes of the last update sent
  bool handed_over_ = false;    // another program has the terminal
  bool queryable_ = false;      // input and output are a terminal or a socket
  bool size_asked_ = false;     // the first positioned update came
  bool question_out_ = false;   // the position question was sent
  bool size_answered_ = false;  // no answer is awaited any more
  bool rows_known_ = false, columns_known_ = false;
  int write_calls_ = 0;
  std::vector<std::pair<int, struct sigaction>> old_actions_;
};

}  // namespace platform::posix
