#pragma once
// The door's end once the caller is known: every way the editor can stop comes here, and this
// is the one place that saves the record, shows and holds a last message, gives the screen
// back and says how the run ended.

#include "door/door_state.h"

namespace door {

// The door's end for why: the exit code, 0, for the run function to return; the run's end is
// given its message for the run log. Every end but kGoneAtLookup saves the record; the screen
// is restored and cleared. After a failed hand-off "Your colors could not be stored (code N)."
// is shown on row 24 first; the time limit clears the working window and shows "Time limit
// reached!", the idle time-out "No key for N minutes: the door ends.". Such a message stays on
// the screen while the record is saved and is held for the caller afterwards (holdMessage).
// Another end met on the way (a save that fails) leaves through the run's end as ever.
int endDoor(DoorState& s, DoorEnd why);

// How long a message before the door's end stays on the caller's screen, unless a key comes.
inline constexpr int kMessageHoldHundredths = 200;
// Keeps what the screen shows for kMessageHoldHundredths, or until the caller presses a key
// (taken) or has gone. The terminal is brought up to date first; keys that were already
// waiting are dropped, since the caller typed them before the message was there.
void holdMessage(DoorState& s);

}  // namespace door
