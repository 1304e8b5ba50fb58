#pragma once
// The keyboard on standard input: bytes read with poll() and decoded into DOS key codes.

#include <cstdint>

#include "platform/key_decoder.h"
#include "platform/keyboard.h"
#include "platform/posix/terminal.h"

namespace platform::posix {

class PosixKeyboard : public Keyboard {
 public:
  // The longest a status check waits for input. The door's key loop checks again at once, so
  // a key still counts from the moment it arrives; an idle wait wakes at most 10 times a
  // second.
  static constexpr int kPollMs = 100;

  explicit PosixKeyboard(Terminal& terminal, int in_fd = 0);

  // Brings the terminal up to date, then waits up to kPollMs for input. The caller has gone
  // on end of input, a read error, or a termination signal.
  InputStatus inputStatus() override;
  uint8_t readKey() override;

 private:
  void readInput();

  Terminal& terminal_;
  int fd_;
  KeyDecoder decoder_;
  bool ended_ = false;
};

}  // namespace platform::posix
