#include "door/editor_loop.h"

#include "door/editor_keys.h"
#include "door/status_clock.h"

namespace door {

DoorEnd editorLoop(DoorState& s) {
  do {
    clockStep(s);
    KeyWait first = waitForKey(s);
    if (first.end) return *first.end;
    uint8_t second = 0;
    if (first.code == platform::key::kExtended) {
      KeyWait next = waitForKey(s);
      if (next.end) return *next.end;
      second = next.code;
    }
    handleKey(s, first.code, second);
  } while (!s.doorDone);
  return *s.doorDone;
}

}  // namespace door
