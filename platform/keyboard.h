#pragma once
// The DOS keyboard services: check input status and read a key without echo. Keys are DOS key
// codes: an ordinary key is one code 1..255; an extended key is 0 followed by its scan code.
// Keyboards only produce keys: bringing the terminal up to date is the key wait's business
// (platform/key_wait.h), never a keyboard's.

#include <cstdint>

namespace platform {

// The codes of the ordinary keys the programs act on.
namespace key {
inline constexpr uint8_t kExtended = 0;  // the first code of an extended key
inline constexpr uint8_t kBackspace = 8;
inline constexpr uint8_t kCtrlJ = 10;  // line feed
inline constexpr uint8_t kReturn = 13;
inline constexpr uint8_t kCtrlR = 18;
inline constexpr uint8_t kCtrlU = 21;
inline constexpr uint8_t kEscape = 27;
inline constexpr uint8_t kSpace = 32;
}  // namespace key

// The scan codes of the extended keys: the second code after 0.
namespace scan {
inline constexpr uint8_t kF1 = 59;  // F1..F10 are 59..68
inline constexpr uint8_t kF2 = 60;
inline constexpr uint8_t kHome = 71;
inline constexpr uint8_t kUp = 72;
inline constexpr uint8_t kPgUp = 73;
inline constexpr uint8_t kLeft = 75;
inline constexpr uint8_t kRight = 77;
inline constexpr uint8_t kEnd = 79;
inline constexpr uint8_t kDown = 80;
inline constexpr uint8_t kPgDn = 81;
inline constexpr uint8_t kInsert = 82;
inline constexpr uint8_t kDelete = 83;
inline constexpr uint8_t kF11 = 133;
inline constexpr uint8_t kF12 = 134;
}  // namespace scan

enum class InputStatus {
  kNone,   // no key waiting
  kReady,  // a key code is waiting
  kGone,   // the caller has gone (end of input, hang-up or termination signal)
};

class Keyboard {
 public:
  // The longest the check-input-status service waits for input before it answers kNone, so
  // that an idle key wait uses next to no processor time.
  static constexpr int kStatusWaitMs = 100;

  virtual ~Keyboard() = default;
  // Whether a key is waiting now: a key already received, or input that can be read at once.
  // Never waits.
  virtual InputStatus keyWaiting() = 0;
  // Waits at most max_wait_ms for input (less when a key or the caller's end comes sooner),
  // then answers as keyWaiting() does. Never consumes a key.
  virtual InputStatus waitForInput(int max_wait_ms) = 0;
  // The DOS check-input-status service: a key waiting is answered at once; otherwise input is
  // awaited for up to kStatusWaitMs. Never consumes a key and never sends the screen.
  InputStatus inputStatus() { return waitForInput(kStatusWaitMs); }
  // Reads the next key code; only to be called after a status answered kReady (or while the
  // second code of an extended key is pending). Returns 0 if no code is there.
  virtual uint8_t readKey() = 0;
};

}  // namespace platform
