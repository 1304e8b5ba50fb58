#pragma once
// The sysop's status line on row 25, the caller's minute clock, the key wait that drives it,
// and the time-limit end.

#include <cstdint>
#include <string>

#include "door/door_state.h"

namespace door {

// A minute is counted when strictly more than this many seconds passed since lastTick.
inline constexpr float kMinuteSeconds = 60.0f;
// The status line never reaches column 80, where it would scroll the screen.
inline constexpr size_t kStatusLineChars = 79;

// The text of the status line: the name field is narrowed by what a long value adds beyond
// 79 characters, and the line is cut at 79 if that is not enough.
std::string statusLineText(const common::CallerInfo& caller);

void drawStatusLine(DoorState& s);
// Counts a minute when more than 60 seconds passed since lastTick; true when minutesLeft < 1.
bool minuteTick(DoorState& s);
// Waits for one key code, running the clock once per change of the seconds; ends the door at
// the time limit, and when the caller has gone (end of input, hang-up, termination: endDoor,
// the record saved without a hand-off).
uint8_t waitForKey(DoorState& s);
// How long a message before the door's end stays on the caller's screen, unless a key comes.
inline constexpr int kMessageHoldHundredths = 200;
// Keeps what the screen shows for kMessageHoldHundredths, or until the caller presses a key
// (taken) or has gone. The terminal is brought up to date first; keys that were already
// waiting are dropped, since the caller typed them before the message was there.
void holdMessage(DoorState& s);
// "Time limit reached!" shown, then the door's end (endDoor) with the message held.
[[noreturn]] void timeLimitEnd(DoorState& s);
// The clock step the editor loop runs before each key: the status line, a minute counted
// between keys, the status line again, and doorDone once minutesLeft is exactly 0.
void clockStep(DoorState& s);

}  // namespace door
