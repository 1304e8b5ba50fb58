#include "door/door_end.h"

#include <string>

#include "common/restore_screen.h"
#include "common/user_file.h"
#include "door/color_text.h"
#include "platform/key_wait.h"

namespace door {

namespace {

// The colors did not reach the BBS: what HUEPUSH printed stays on the screen, and row 24 (which
// a 24-row caller sees too) says so.
void showHandOffFailure(DoorState& s) {
  platform::Console& con = s.p.console;
  con.gotoXY(1, 24);
  setTextAttribute(con, s.caller.displayMode, 15, 4, 0);  // white on red
  con.printf("Your colors could not be stored (code %d).", s.handOffStatus.value_or(0));
  s.p.display.flush();
}

std::string idleEndMessage(int minutes) {
  return "No key for " + std::to_string(minutes) + (minutes == 1 ? " minute" : " minutes") +
         ": the door ends.";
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

// How the door ended, in the words of the run log (HUEWARD.LOG).
std::string logEnding(const DoorState& s, DoorEnd why) {
  switch (why) {
    case DoorEnd::kDone:
      if (!s.handOffStatus) return "time limit";  // the last minute, counted between two keys
      if (*s.handOffStatus == 0) return "saved and handed off";
      return "saved, hand-off failed with code " + std::to_string(*s.handOffStatus);
    case DoorEnd::kTimeLimit:
      return "time limit";
    case DoorEnd::kIdle:
      return "idle";
    case DoorEnd::kCallerGone:
      return "caller gone";
    case DoorEnd::kGoneAtLookup:
      break;
  }
  return "caller gone, nothing saved";
}

// The record saved, a message on the screen held, the screen given back, exit code 0.
[[noreturn]] void saveAndEnd(DoorState& s, DoorEnd why, bool hold_message) {
  bool hand_off_failed = s.handOffStatus.value_or(0) != 0;
  if (hand_off_failed) showHandOffFailure(s);
  common::saveUserRecord(s.p, s.paths.userFilePath, s.record);
  // The message goes out after whatever a slow line still holds, and is held only once the
  // line has taken it; a caller gone meanwhile is not waited for.
  if ((hand_off_failed || hold_message) && s.p.display.drain()) holdMessage(s);
  // What HUEPUSH printed goes with the rest of the screen.
  if (hand_off_failed) s.p.display.forget();
  common::restoreScreen(s.p.console, true);
  s.p.end.halt(0, logEnding(s, why));
}

}  // namespace

void endDoor(DoorState& s, DoorEnd why) {
  switch (why) {
    case DoorEnd::kDone:
    case DoorEnd::kCallerGone:
      saveAndEnd(s, why, /*hold_message=*/false);
    case DoorEnd::kTimeLimit:
      showEndMessage(s, "Time limit reached!");
      saveAndEnd(s, why, /*hold_message=*/true);
    case DoorEnd::kIdle:
      showEndMessage(s, idleEndMessage(s.caller.idleMinutes));
      saveAndEnd(s, why, /*hold_message=*/true);
    case DoorEnd::kGoneAtLookup:
      break;
  }
  common::restoreScreen(s.p.console, true);
  s.p.end.halt(0, logEnding(s, DoorEnd::kGoneAtLookup));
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
