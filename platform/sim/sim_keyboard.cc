#include "platform/sim/sim_keyboard.h"

#include <algorithm>

namespace platform::sim {

void SimKeyboard::pushKeys(const std::vector<uint8_t>& codes, int64_t at_ms) {
  int64_t at = at_ms < clock_.nowMs() ? clock_.nowMs() : at_ms;
  if (!keys_.empty() && keys_.back().at_ms > at) at = keys_.back().at_ms;
  for (uint8_t c : codes) keys_.push_back(Key{at, c});
}

void SimKeyboard::takeDecoded(int64_t at_ms) {
  std::vector<uint8_t> codes;
  while (decoder_.hasKey()) codes.push_back(decoder_.nextKey());
  if (!codes.empty()) pushKeys(codes, at_ms);
}

void SimKeyboard::pushBytes(const std::string& bytes, int64_t at_ms) {
  int64_t at = at_ms < clock_.nowMs() ? clock_.nowMs() : at_ms;
  if (decoder_.pending() && decoder_.deadlineMs() <= at) {
    int64_t deadline = decoder_.deadlineMs();
    decoder_.expire(at);
    takeDecoded(deadline);
  }
  for (char c : bytes) decoder_.feed(static_cast<uint8_t>(c), at);
  takeDecoded(at);
}

InputStatus SimKeyboard::status() {
  int64_t now = clock_.nowMs();
  if (decoder_.pending()) {
    int64_t deadline = decoder_.deadlineMs();
    if (hang_up_ms_ >= 0 && now >= hang_up_ms_) {
      decoder_.finish();
      takeDecoded(now);
    } else if (now >= deadline) {
      decoder_.expire(now);
      takeDecoded(deadline);
    }
  }
  if (!keys_.empty() && keys_.front().at_ms <= now) return InputStatus::kReady;
  if (hang_up_ms_ >= 0 && now >= hang_up_ms_) return InputStatus::kGone;
  if (keys_.empty() && hang_up_ms_ < 0 && now >= kIdleLimitMs) return InputStatus::kGone;
  return InputStatus::kNone;
}

InputStatus SimKeyboard::keyWaiting() {
  return status();
}

InputStatus SimKeyboard::waitForInput(int max_wait_ms) {
  InputStatus now = status();
  if (now != InputStatus::kNone) return now;
  clock_.advanceMs(std::min<int64_t>(kPollMs, std::max(max_wait_ms, 1)));
  return status();
}

uint8_t SimKeyboard::readKey() {
  if (keys_.empty() || keys_.front().at_ms > clock_.nowMs()) return 0;
  uint8_t c = keys_.front().code;
  keys_.pop_front();
  return c;
}

}  // namespace platform::sim
