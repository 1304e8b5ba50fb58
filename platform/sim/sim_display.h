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
  int flushes = 0;
  int forgets = 0;
  std::function<void()> on_flush;
};

}  // namespace platform::sim
