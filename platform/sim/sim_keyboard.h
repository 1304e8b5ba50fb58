#pragma once
// A keyboard for tests: key codes scripted at simulated times. Every wait for input that finds
// no key lets the simulated clock run on by a poll interval (at most the wait asked for), as
// the real wait takes a few milliseconds, so that a door waiting for keys sees its clock move.
// Like the real keyboard it only produces keys: it never touches the display.

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "platform/key_decoder.h"
#include "platform/keyboard.h"
#include "platform/sim/sim_clock.h"

namespace platform::sim {

class SimKeyboard : public Keyboard {
 public:
  // A keyboard left idle this long in simulated time reports the caller gone, so that a test
  // can never hang.
  static constexpr int64_t kIdleLimitMs = 7LL * 24 * 3'600'000;
  // How far the clock runs on in a wait that finds no key (at most the wait asked for).
  static constexpr int64_t kPollMs = 10;

  explicit SimKeyboard(SimClock& clock) : clock_(clock) {}

  InputStatus keyWaiting() override;
  InputStatus waitForInput(int max_wait_ms) override;
  uint8_t readKey() override;

  // DOS key codes that become available at at_ms (or now, when at_ms is below the clock).
  void pushKeys(const std::vector<uint8_t>& codes, int64_t at_ms = -1);
  // Bytes as a terminal sends them, arriving at at_ms (pushes in time order), turned into key
  // codes by the key decoder; a lone ESC settles once the clock has passed its deadline.
  void pushBytes(const std::string& bytes, int64_t at_ms = -1);
  // The caller hangs up at at_ms: once all earlier keys are read, the status is kGone.
  void hangUpAt(int64_t at_ms) { hang_up_ms_ = at_ms; }
  // No scripted key is left.
  bool empty() const { return keys_.empty(); }

 private:
  struct Key {
    int64_t at_ms;
    uint8_t code;
  };
  void takeDecoded(int64_t at_ms);
  InputStatus status();

  SimClock& clock_;
  KeyDecoder decoder_;
  std::deque<Key> keys_;
  int64_t hang_up_ms_ = -1;
};

}  // namespace platform::sim
