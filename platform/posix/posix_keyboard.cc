#include "platform/posix/posix_keyboard.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "platform/posix/posix_clock.h"

namespace platform::posix {

PosixKeyboard::PosixKeyboard(CallerLine& line, TerminalSize& size,
                             const volatile sig_atomic_t& stop_requested)
    : line_(line), size_(size), stop_requested_(stop_requested) {}

void PosixKeyboard::awaitSizeAnswer(int timeout_ms) {
  int64_t deadline = monotonicMs() + timeout_ms;
  while (size_.awaiting() && !ended_ && !stopRequested() && !line_.broken()) {
    int64_t left = deadline - monotonicMs();
    if (left <= 0) break;
    struct pollfd p {
      line_.inFd(), POLLIN, 0
    };
    int ready = ::poll(&p, 1, static_cast<int>(left));
    if (ready > 0) {
      if (p.revents & POLLNVAL) break;
      readInput();
    } else if (ready < 0 && errno != EINTR) {
      break;
    }
  }
}

void PosixKeyboard::readInput() {
  std::string data;
  CallerLine::ReadResult got = line_.read(data);
  if (got == CallerLine::ReadResult::kNothing) return;
  if (got == CallerLine::ReadResult::kEnded) {
    decoder_.finish();  // end of input or a broken line
    ended_ = true;
    return;
  }
  int row = 0, column = 0;
  if (line_.takeWindowSize(row, column)) size_.windowReport(row, column);
  if (!line_.windowSizePending()) size_.noWindowReport();
  int64_t now = monotonicMs();
  for (char byte : data) {
    // Until the size question has its answer (late, too), the answer is no key.
    decoder_.expectPositionReport(size_.takesAnswer());
    decoder_.feed(static_cast<uint8_t>(byte), now);
    if (decoder_.takePositionReport(row, column)) size_.answer(row, column);
  }
}

InputStatus PosixKeyboard::check(int max_wait_ms) {
  if (stopRequested()) return InputStatus::kGone;
  if (decoder_.hasKey()) return InputStatus::kReady;
  if (ended_) return InputStatus::kGone;

  int64_t now = monotonicMs();
  decoder_.expire(now);
  if (decoder_.hasKey()) return InputStatus::kReady;
  int timeout_ms = std::max(max_wait_ms, 0);
  if (decoder_.pending()) {
    timeout_ms = static_cast<int>(std::clamp<int64_t>(decoder_.deadlineMs() - now, 0, timeout_ms));
  }
  struct pollfd p {
    line_.inFd(), POLLIN, 0
  };
  int ready = ::poll(&p, 1, timeout_ms);
  if (ready > 0) {
    if (p.revents & POLLNVAL) {
      decoder_.finish();
      ended_ = true;
    } else {
      readInput();
    }
  } else if (ready < 0 && errno != EINTR) {
    decoder_.finish();
    ended_ = true;
  }
  if (stopRequested()) return InputStatus::kGone;
  now = monotonicMs();
  if (timeout_ms > 0) wait_ended_ms_ = now;
  decoder_.expire(now);
  if (decoder_.hasKey()) return InputStatus::kReady;
  if (line_.broken()) return InputStatus::kGone;
  return ended_ ? InputStatus::kGone : InputStatus::kNone;
}

InputStatus PosixKeyboard::keyWaiting() {
  return check(0);
}

InputStatus PosixKeyboard::waitForInput(int max_wait_ms) {
  return check(max_wait_ms);
}

uint8_t PosixKeyboard::readKey() {
  return decoder_.nextKey();
}

}  // namespace platform::posix
