#pragma once
// The keyboard on the caller's line: bytes read with poll() (telnet commands already taken
// out) and decoded into DOS key codes. It only produces keys; the terminal is brought up to
// date by the key wait.

#include <cstdint>

#include "platform/key_decoder.h"
#include "platform/keyboard.h"
#include "platform/posix/terminal.h"

namespace platform::posix {

class PosixKeyboard : public Keyboard {
 public:
  static constexpr int kPollMs = kStatusWaitMs;

  // Reads the terminal's line; answers the terminal's size question from the input.
  explicit PosixKeyboard(Terminal& terminal);
  ~PosixKeyboard() override;
  PosixKeyboard(const PosixKeyboard&) = delete;
  PosixKeyboard& operator=(const PosixKeyboard&) = delete;

  // The caller has gone on end of input, a read error, a line that takes no more output, or
  // a termination signal.
  InputStatus keyWaiting() override;
  InputStatus waitForInput(int max_wait_ms) override;
  uint8_t readKey() override;

 private:
  InputStatus check(int max_wait_ms);
  void readInput();
  // Reads input until the terminal has its answer about the size or timeout_ms passed; keys
  // typed meanwhile stay queued in order.
  void awaitSizeAnswer(int timeout_ms);

  Terminal& terminal_;
  int fd_;
  KeyDecoder decoder_;
  bool ended_ = false;
};

}  // namespace platform::posix
