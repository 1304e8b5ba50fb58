#pragma once
// The keyboard on the caller's line: bytes read with poll() (telnet commands already taken
// out) and decoded into DOS key codes. The answers about the caller's size that come with the
// input (the terminal's answer to the size question, telnet's window-size reports) are taken
// out of it and given to the size. It only produces keys; the terminal is brought up to date by
// the key wait. Owned by the Terminal, which it serves as the reader of the line.

#include <csignal>
#include <cstdint>

#include "platform/key_decoder.h"
#include "platform/keyboard.h"
#include "platform/posix/caller_line.h"
#include "platform/terminal_size.h"

namespace platform::posix {

class PosixKeyboard : public Keyboard {
 public:
  static constexpr int kPollMs = kStatusWaitMs;

  // stop_requested is raised by the termination signals: the caller has gone.
  PosixKeyboard(CallerLine& line, TerminalSize& size, const volatile sig_atomic_t& stop_requested);
  PosixKeyboard(const PosixKeyboard&) = delete;
  PosixKeyboard& operator=(const PosixKeyboard&) = delete;

  // The caller has gone on end of input, a read error, a line that takes no more output, or
  // a termination signal.
  InputStatus keyWaiting() override;
  InputStatus waitForInput(int max_wait_ms) override;
  uint8_t readKey() override;

  // Reads input until the size has what it awaits at the first positioned update or
  // timeout_ms passed; keys typed meanwhile stay queued in order.
  void awaitSizeAnswer(int timeout_ms);
  // When the last wait for input ended (monotonicMs()), 0 before the first.
  int64_t waitEndedMs() const { return wait_ended_ms_; }

 private:
  InputStatus check(int max_wait_ms);
  void readInput();
  bool stopRequested() const { return stop_requested_ != 0; }

  CallerLine& line_;
  TerminalSize& size_;
  const volatile sig_atomic_t& stop_requested_;
  KeyDecoder decoder_;
  bool ended_ = false;
  int64_t wait_ended_ms_ = 0;
};

}  // namespace platform::posix
