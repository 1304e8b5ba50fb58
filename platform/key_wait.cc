#include "platform/key_wait.h"

namespace platform {

InputStatus awaitKey(Keyboard& keyboard, Display& display) {
  InputStatus status = keyboard.keyWaiting();
  if (status != InputStatus::kNone) return status;
  display.flush();
  return keyboard.waitForInput(display.holding() ? Display::kHeldCheckMs : Keyboard::kStatusWaitMs);
}

}  // namespace platform
