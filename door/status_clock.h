#pragma once
// The sysop's status line on row 25, the caller's minute clock, the key wait that drives it,
// and the time-limit end.

#include <cstdint>

#include "door/door_state.h"

namespace door {

void drawStatusLine(DoorState& s);
// Counts a minute when more than 60 seconds passed since lastTick; true when minutesLeft < 1.
bool minuteTick(DoorState& s);
// Waits for one key code, running the clock once per change of the seconds; ends the door at
// the time limit, and when the caller has gone.
uint8_t waitForKey(DoorState& s);
[[noreturn]] void timeLimitEnd(DoorState& s);
// The clock step the editor loop runs before each key.
void clockStep(DoorState& s);

}  // namespace door
