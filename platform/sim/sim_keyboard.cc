#include "platform/sim/sim_keyboard.h"

namespace platform::sim {

void SimKeyboard::pushKeys(const std::vector<uint8_t>& codes, int64_t at_ms) {
  int64_t at = at_ms < clock_.nowMs() ? clock_.nowMs() : at_ms;
  if (!keys_.empty() && keys_.back().at_ms > at) at = keys_.back().at_ms;
  for (uint8_t c : codes) keys_.push_back(Key{at, c});
}

InputStatus SimKeyboard::inputStatus() {
  ++status_checks_;
  int64_t now = clock_.nowMs();
  if (!keys_.empty() && keys_.front().at_ms <= now) return InputStatus::kReady;
  if (hang_up_ms_ >= 0 && now >= hang_up_ms_ && (keys_.empty() || keys_.front().at_ms > now)) {
    return InputStatus::kGone;
  }
  if (keys_.empty() && hang_up_ms_ < 0 && now >= kIdleLimitMs) return InputStatus::kGone;
  clock_.advanceMs(poll_ms_);
  return InputStatus::kNone;
}

uint8_t SimKeyboard::readKey() {
  if (keys_.empty() || keys_.front().at_ms > clock_.nowMs()) return 0;
  uint8_t c = keys_.front().code;
  keys_.pop_front();
  return c;
}

}  // namespace platform::sim
