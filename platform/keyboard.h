#pragma once
// The DOS keyboard services: check input status and read a key without echo. Keys are DOS key
// codes: an ordinary key is one code 1..255; an extended key is 0 followed by its scan code.

#include <cstdint>

namespace platform {

enum class InputStatus {
  kNone,   // no key waiting
  kReady,  // a key code is waiting
  kGone,   // the caller has gone (end of input, hang-up or termination signal)
};

class Keyboard {
 public:
  virtual ~Keyboard() = default;
  // May wait a few milliseconds for input before answering kNone, so that an idle key wait
  // uses next to no processor time.
  virtual InputStatus inputStatus() = 0;
  // Reads the next key code; only to be called after inputStatus() answered kReady (or while
  // the second code of an extended key is pending). Returns 0 if no code is there.
  virtual uint8_t readKey() = 0;
};

}  // namespace platform
