#pragma once
// The keyboard on standard input: bytes read with poll() and decoded into DOS key codes. It
// only produces keys; the terminal is brought up to date by the key wait.

#include <cstdint>

#include "platform/key_decoder.h"
#include "platform/keyboard.h"
#include "platform/posix/terminal.h"

namespace platform::posix {

class PosixKeyboard : public Keyboard {
 public:
  static constexpr int kPollMs = kStatusWaitMs;

  explicit PosixKeyboard(Terminal& terminal, int in_fd = 0);

  // The caller has gone on end of input, a read error, a line that takes no more output, or
  // a termination signal.
  InputStatus keyWaiting() override;
  InputStatus waitForInput(int max_wait_ms) override;
  uint8_t readKey() override;

 private:
  InputStatus check(int max_wait_ms);
  void readInput();

  Terminal& terminal_;
  int fd_;
  KeyDecoder decoder_;
  bool ended_ = false;
};

}  // namespace platform::posix
