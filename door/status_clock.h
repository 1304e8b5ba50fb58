#pragma once
// The sysop's status line on row 25, the caller's minute clock and idle count, and the key wait
// that drives them.

#include <cstdint>
#include <optional>
#include <string>

#include "door/door_end.h"
#include "door/door_state.h"
#include "door/door_texts.h"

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
// What the key wait brought: a key code, or the reason the door ends instead.
struct KeyWait {
  uint8_t code = 0;
  std::optional<DoorEnd> end;  // kTimeLimit, kIdle or kCallerGone; then there is no key
};
// Waits for one key code, running the clock once per change of the seconds of elapsed time
// (a setting of the system clock moves neither the minutes nor the idle count). A key already
// waiting is returned at once, without a clock check. Stops without a key when the minutes run
// out (kTimeLimit), when the wait has lasted the caller's idle minutes (kIdle, never with
// idleMinutes 0) and when the caller has gone (end of input, hang-up, termination:
// kCallerGone). With idleWarningSeconds left the bell rings once and kIdleWarning is shown on
// row 24 in white on red; the key that comes puts row 24 back as the caller saw it.
KeyWait waitForKey(DoorState& s);
// The seconds before the idle end at which the warning comes: a minute, or half the idle
// time-out when that is less (30 seconds with one idle minute), so that it never comes just
// after a key.
int64_t idleWarningSeconds(int16_t idle_minutes);

// The clock step the editor loop runs before each key: the status line, a minute counted
// between keys, the status line again, and doorDone (kLastMinute) once minutesLeft is exactly
// 0.
void clockStep(DoorState& s);

}  // namespace door
