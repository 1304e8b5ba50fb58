#include "platform/terminal_size.h"

namespace platform {

TerminalSize::TerminalSize(const Sources& sources)
    : rows_(valid(sources.window_rows)),
      columns_(valid(sources.window_columns)),
      can_ask_(sources.can_ask),
      report_awaited_(sources.window_report_awaited) {
  if (rows_ == 0) rows_ = dimensionFromText(sources.lines);
  if (columns_ == 0) columns_ = dimensionFromText(sources.columns);
}

int TerminalSize::dimensionFromText(std::string_view text) {
  if (text.empty()) return 0;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
    value = value * 10 + (c - '0');
    if (value > kMaxDimension) return 0;
  }
  return value;
}

// A page length from the BBS (LINES) is taken with 80 columns rather than waiting for a
// terminal that may never answer; so is a window that reports only one dimension.
bool TerminalSize::beginDrawing() {
  if (state_ != State::kUnasked) return false;
  if (!learnedAny() && can_ask_) {
    state_ = State::kAsking;
    return true;
  }
  state_ = report_awaited_ ? State::kAwaitingReport : State::kSettled;
  return false;
}

void TerminalSize::waitEnded() {
  if (state_ == State::kAsking) state_ = State::kLate;
  if (state_ == State::kAwaitingReport) state_ = State::kSettled;
}

void TerminalSize::answer(int rows, int columns) {
  if (!takesAnswer()) return;
  rows_ = valid(rows);
  columns_ = valid(columns);
  // The client's own report may still come in the wait; it is the better source.
  state_ = state_ == State::kAsking && report_awaited_ ? State::kAwaitingReport : State::kSettled;
}

void TerminalSize::windowReport(int rows, int columns) {
  report_awaited_ = false;
  if (valid(rows) > 0) rows_ = valid(rows);
  if (valid(columns) > 0) columns_ = valid(columns);
  if (state_ == State::kAwaitingReport || (learnedAny() && state_ != State::kUnasked)) {
    state_ = State::kSettled;
  }
}

void TerminalSize::noWindowReport() {
  report_awaited_ = false;
  if (state_ == State::kAwaitingReport) state_ = State::kSettled;
}

}  // namespace platform
