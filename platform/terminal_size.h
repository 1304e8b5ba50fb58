#pragma once
// The caller's terminal size, learned from its sources in their order: the terminal's own size
// (the window size a pseudo-terminal reports), LINES and COLUMNS from the environment, the
// terminal's answer to the size question, telnet's window-size reports, and the PC's 80x25
// when nothing gave it. Pure: the terminal layer feeds it what it reads and asks it what is in
// force, whether to ask the question, and what is awaited.
//
// Each dimension is taken from the first source that gives it; a window-size report or a
// window read again after a change (SIGWINCH) replaces what was in force. The question is asked
// only when no source gave either dimension and an answer can come back (the line is a
// terminal or a socket), once, at the first positioned update. An answer that comes after the
// wait for it is still taken once; a second answer is not.

#include <string_view>

#include "platform/screen.h"

namespace platform {

class TerminalSize {
 public:
  // The largest dimension taken from any source; a larger number is no answer.
  static constexpr int kMaxDimension = 9999;

  enum class State {
    kUnasked,         // before the first positioned update
    kAsking,          // the question is out, its answer awaited (the wait at start)
    kAwaitingReport,  // no question; telnet's window-size report awaited (the wait at start)
    kLate,            // the wait ended without an answer: a late answer is still taken once
    kSettled,         // nothing awaited: only reports and a window read again change the size
  };

  struct Sources {
    int window_rows = 0, window_columns = 0;    // the terminal's own size; 0: not known
    std::string_view lines = {}, columns = {};  // LINES and COLUMNS as the environment has them
    bool can_ask = false;                       // an answer can come back on the line
    bool window_report_awaited = false;         // telnet: the client was asked for its size
  };

  explicit TerminalSize(const Sources& sources);

  // A dimension as the environment gives it: a decimal number 1..kMaxDimension, else 0.
  static int dimensionFromText(std::string_view text);

  // The first positioned update is about to go out. True when the size question is to be sent
  // now (then, or when telnet's report is awaited, the caller waits for the answer a bounded
  // time: awaiting() says whether it still has to).
  bool beginDrawing();
  // The bounded wait at the first positioned update is over.
  void waitEnded();
  // The terminal's answer to the question: its cursor as far down and right as it goes.
  void answer(int rows, int columns);
  // A telnet window-size report, or the terminal's own size read again after it changed.
  void windowReport(int rows, int columns);
  // The telnet client will not report its window size.
  void noWindowReport();

  State state() const { return state_; }
  // The size in force.
  int rows() const { return rows_ > 0 ? rows_ : Screen::kRows; }
  int columns() const { return columns_ > 0 ? columns_ : Screen::kColumns; }
  // Whether the rows in force were learned from a source, not assumed: only then may a line
  // feed move the cursor down, since on a shorter terminal it would scroll.
  bool rowsLearned() const { return rows_ > 0; }
  // Whether the wait at the first positioned update still has something to wait for.
  bool awaiting() const { return state_ == State::kAsking || state_ == State::kAwaitingReport; }
  // Whether a cursor position report on the input is the answer (taken out of the input, never
  // a key).
  bool takesAnswer() const { return state_ == State::kAsking || state_ == State::kLate; }

 private:
  static int valid(int n) { return n >= 1 && n <= kMaxDimension ? n : 0; }
  bool learnedAny() const { return rows_ > 0 || columns_ > 0; }

  State state_ = State::kUnasked;
  int rows_ = 0, columns_ = 0;  // learned; 0: not learned, the PC's dimension in force
  bool can_ask_;
  bool report_awaited_;
};

}  // namespace platform
