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
  bool drain() override {
    flush();
    ++drains;
    return !caller_gone_at_drain;
  }
  void sendFirst(RowSet rows) override { first_rows = rows; }
  void blankRow25AfterStream() override { ++row25_blanks; }
  int flushes = 0;
  int row25_blanks = 0;
  int forgets = 0;
  int drains = 0;
  RowSet first_rows = 0;
  // The caller's line breaks while a message drains.
  bool caller_gone_at_drain = false;
  std::function<void()> on_flush;
};

}  // namespace platform::sim
