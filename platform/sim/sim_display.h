#pragma once
// A display for tests that counts what the program asked of the terminal, and keeps the time
// since its last flush on the simulated clock.

#include <functional>

#include "platform/display.h"
#include "platform/sim/sim_clock.h"

namespace platform::sim {

class SimDisplay : public Display {
 public:
  // The time since a flush is read on clock (none: it keeps no time).
  explicit SimDisplay(const SimClock* clock = nullptr) : clock_(clock) {}
  void flush() override {
    ++flushes;
    if (clock_ != nullptr) flushed_at_ms_ = clock_->nowMs();
    if (on_flush) on_flush();
  }
  int64_t msSinceFlush() const override {
    return clock_ != nullptr ? clock_->nowMs() - flushed_at_ms_ : 0;
  }
  void forget() override { ++forgets; }
  void forgetRows(RowSet rows) override { rows_forgotten |= rows; }
  bool holding() const override { return takes_nothing; }
  bool drain() override {
    flush();
    ++drains;
    return !caller_gone_at_drain && !takes_nothing;
  }
  void sendFirst(RowSet rows) override { first_rows = rows; }
  void blankRow25AfterStream() override { ++row25_blanks; }
  int flushes = 0;
  int row25_blanks = 0;
  int forgets = 0;
  RowSet rows_forgotten = 0;  // every row forgotten alone
  int drains = 0;
  RowSet first_rows = 0;
  // The caller's line breaks while a message drains.
  bool caller_gone_at_drain = false;
  // A line that takes nothing: every update is held, and a message never drains.
  bool takes_nothing = false;
  std::function<void()> on_flush;

 private:
  const SimClock* clock_;
  int64_t flushed_at_ms_ = 0;
};

}  // namespace platform::sim
