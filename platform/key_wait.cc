#include "platform/key_wait.h"

namespace platform {

InputStatus awaitKey(Keyboard& keyboard, Display& display) {
  InputStatus status = keyboard.keyWaiting();
  if (status == InputStatus::kReady) {
    // Keys that keep coming are handled in batches, the terminal brought up to date between.
    if (display.msSinceFlush() >= Display::kUpdateWhileKeysMs) display.flush();
    return status;
  }
  if (status != InputStatus::kNone) return status;
  display.flush();
  return keyboard.waitForInput(display.holding() ? Display::kHeldCheckMs : Keyboard::kStatusWaitMs);
}

}  // namespace platform
