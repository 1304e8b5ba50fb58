#pragma once
// A display for tests that counts what the program asked of the terminal.

#include <functional>

#include "platform/display.h"

namespace platform::sim {

class SimDisplay : public Display {
 public:
  void flush() override {
    ++flushes;
    if (on_flush) on_flush();
  }
  void forget() override { ++forgets; }
  bool holding() const override { return takes_nothing; }
  bool drain() override {
    flush();
    ++drains;
    return !caller_gone_at_drain && !takes_nothing;
  }
  void sendFirst(RowSet rows) override { first_rows = rows; }
  int flushes = 0;
  int forgets = 0;
  int drains = 0;
  RowSet first_rows = 0;
  // The caller's line breaks while a message drains.
  bool caller_gone_at_drain = false;
  // A line that takes nothing: every update is held, and a message never drains.
  bool takes_nothing = false;
  std::function<void()> on_flush;
};

}  // namespace platform::sim
