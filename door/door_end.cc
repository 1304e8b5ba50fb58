#include "door/door_end.h"

#include <optional>
#include <string>

#include "common/restore_screen.h"
#include "common/user_file.h"
#include "door/color_text.h"
#include "door/door_texts.h"
#include "platform/key_wait.h"

namespace door {

namespace {

// The colors did not reach the BBS: what HUEPUSH printed stays on the screen, and row 24 (which
// a 24-row caller sees too) says so.
void showHandOffFailure(DoorState& s) {
  platform::Console& con = s.p.console;
  con.gotoXY(1, 24);
  setTextAttribute(con, s.caller.displayMode, 15, 4, 0);  // white on red
  con.write(platform::fillText(kHandOffFailed, {std::to_string(s.handOffStatus)}));
  s.p.display.flush();
}

std::string idleEndMessage(int minutes) {
  return platform::fillText(kIdleEnd,
                            {std::to_string(minutes), minutes == 1 ? "minute" : "minutes"});
}

// The working window cleared and one line of why the door ends, white on black.
void showEndMessage(DoorState& s, const std::string& message) {
  platform::Console& con = s.p.console;
  con.clrScr();
  setTextAttribute(con, s.caller.displayMode, 15, 0, 0);
  con.write("\r\n\n" + message + "\n\r");
  // The caller sees the message while the record is saved, and for a while after: a hang-up
  // during the pause loses nothing.
  s.p.display.flush();
}

// What an ending does before the screen is given back, and how the run log words it.
struct Ending {
  bool save = true;                    // the record saved
  std::optional<std::string> message;  // shown in the cleared working window and held
  std::string log;                     // the run log's (HUEWARD.LOG) words
};

Ending endingOf(const DoorState& s, DoorEnd why) {
  Ending e;
  switch (why) {
    case DoorEnd::kEscape:
      e.log = s.handOffStatus == 0
                  ? std::string(kEndingHandedOff)
                  : platform::fillText(kEndingHandOffFailed, {std::to_string(s.handOffStatus)});
      break;
    case DoorEnd::kLastMinute:
      // The key after it was handled: the caller saw the minutes run out on the status line.
      e.log = kEndingTimeLimit;
      break;
    case DoorEnd::kTimeLimit:
      e.message = std::string(kTimeLimitReached);
      e.log = kEndingTimeLimit;
      break;
    case DoorEnd::kIdle:
      e.message = idleEndMessage(s.caller.idleMinutes);
      e.log = kEndingIdle;
      break;
    case DoorEnd::kCallerGone:
      e.log = kEndingCallerGone;
      break;
    case DoorEnd::kGoneAtLookup:
      // Nothing was chosen yet.
      e.save = false;
      e.log = kEndingGoneAtLookup;
      break;
  }
  return e;
}

// The record saved; a message on the screen, or the line of a failed hand-off, held.
void saveRecord(DoorState& s, bool hand_off_failed, bool hold_message) {
  if (hand_off_failed) showHandOffFailure(s);
  common::saveUserRecord(s.p, s.paths.userFilePath, s.record);
  // The message goes out after whatever a slow line still holds, and is held only once the
  // line has taken it; a caller gone meanwhile is not waited for.
  if ((hand_off_failed || hold_message) && s.p.display.drain()) holdMessage(s);
  // What HUEPUSH printed goes with the rest of the screen.
  if (hand_off_failed) s.p.display.forget();
}

}  // namespace

int endDoor(DoorState& s, DoorEnd why) {
  const Ending e = endingOf(s, why);
  if (e.message) showEndMessage(s, *e.message);
  if (e.save) {
    const bool hand_off_failed = why == DoorEnd::kEscape && s.handOffStatus != 0;
    saveRecord(s, hand_off_failed, e.message.has_value());
  }
  common::restoreScreen(s.p.console, true);
  s.p.end.setMessage(e.log);
  return 0;
}

void holdMessage(DoorState& s) {
  // Keys typed before the message was there (during the hand-off, say) do not end it.
  while (s.p.keyboard.keyWaiting() == platform::InputStatus::kReady) s.p.keyboard.readKey();
  // Elapsed time, so that a setting of the system clock neither ends the hold at once nor
  // stretches it.
  int64_t start_ms = s.p.clock.elapsedMs();
  for (;;) {
    platform::InputStatus status = platform::awaitKey(s.p.keyboard, s.p.display);
    if (status == platform::InputStatus::kGone) return;
    if (status == platform::InputStatus::kReady) {
      // An extended key's scan code is taken with it.
      if (s.p.keyboard.readKey() == platform::key::kExtended) s.p.keyboard.readKey();
      return;
    }
    if ((s.p.clock.elapsedMs() - start_ms) / 10 > kMessageHoldHundredths) return;
  }
}

}  // namespace door
