#include "door/interim_loop.h"

#include "door/status_clock.h"

namespace door {

// The editor (paintEditor with PaintFull, then editorLoop) replaces this loop.
void interimLoop(DoorState& s) {
  while (!s.doorDone) {
    clockStep(s);
    uint8_t key = waitForKey(s);
    if (key == 0) {
      waitForKey(s);  // the scan code of an extended key
    } else if (key == 27) {
      s.doorDone = true;
    }
  }
}

}  // namespace door
