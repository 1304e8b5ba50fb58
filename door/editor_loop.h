#pragma once
// The editor's loop: the clock step, the key wait and one key's handling, until the door is
// done.

#include "door/door_end.h"
#include "door/door_state.h"

namespace door {

// Runs until doorDone is set after a key was handled (kEscape, or kLastMinute), or until the
// key wait stops without a key (kTimeLimit, kIdle, kCallerGone), and tells which. The clock
// step runs before every key; a doorDone it sets still lets the next key be read and handled
// in full (and an ESC then is the end).
DoorEnd editorLoop(DoorState& s);

}  // namespace door
