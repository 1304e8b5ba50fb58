#include "door/editor_loop.h"

#include "door/editor_keys.h"
#include "door/status_clock.h"

namespace door {

void editorLoop(DoorState& s) {
  do {
    clockStep(s);
    uint8_t code = waitForKey(s);
    uint8_t second = 0;
    if (code == 0) second = waitForKey(s);
    handleKey(s, code, second);
  } while (!s.doorDone);
}

}  // namespace door
