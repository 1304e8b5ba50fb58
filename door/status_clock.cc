#include "door/status_clock.h"

#include <algorithm>
#include <cstdio>

#include "door/color_text.h"
#include "door/door.h"
#include "platform/key_wait.h"

namespace door {

namespace {

constexpr const char* kStatusFormat =
    " User: %-*.*s      Access: %3d/%3d  Time:%4d/%4d Node %-2d %5.5s ";
constexpr int kNameWidth = 20;

std::string formatStatus(const common::CallerInfo& c, int name_width, int name_chars) {
  char line[512];
  int n =
      std::snprintf(line, sizeof line, kStatusFormat, name_width, name_chars, c.userName.c_str(),
                    c.accessLevel, c.secondaryAccess, c.timeAllowed - c.minutesLeft, c.timeAllowed,
                    c.nodeNumber, c.modeLabel.c_str());
  if (n < 0) return std::string();
  return std::string(line, std::min<size_t>(static_cast<size_t>(n), sizeof line - 1));
}

bool minutePassed(DoorState& s) {
  double elapsed = static_cast<double>(s.p.clock.calendarSeconds() - s.lastTick);
  return elapsed > kMinuteSeconds;
}

// Hundredths of a second from one DOS time to a later one, across midnight. A clock set back
// reads as most of a day, which ends any wait at once.
int64_t hundredthsSince(const platform::DosTime& from, const platform::DosTime& to) {
  auto of = [](const platform::DosTime& t) {
    return ((static_cast<int64_t>(t.hour) * 60 + t.minute) * 60 + t.second) * 100 + t.hundredths;
  };
  constexpr int64_t kDay = 24LL * 3600 * 100;
  return ((of(to) - of(from)) % kDay + kDay) % kDay;
}

void countMinute(DoorState& s) {
  s.caller.minutesLeft = static_cast<int16_t>(s.caller.minutesLeft - 1);
  s.lastTick = s.p.clock.calendarSeconds();
}

}  // namespace

std::string statusLineText(const common::CallerInfo& caller) {
  int name_length = static_cast<int>(caller.userName.size());
  int field = std::max(kNameWidth, name_length);
  std::string line = formatStatus(caller, field, name_length);
  if (line.size() > kStatusLineChars) {
    int narrower = std::max(0, field - static_cast<int>(line.size() - kStatusLineChars));
    line = formatStatus(caller, narrower, narrower);
    if (line.size() > kStatusLineChars) line.resize(kStatusLineChars);
  }
  return line;
}

void drawStatusLine(DoorState& s) {
  platform::Console& con = s.p.console;
  uint8_t attr = con.textAttr();
  int column = con.cursorColumn();
  int row = con.cursorRow();
  con.window(1, 1, platform::Screen::kColumns, platform::Screen::kRows);
  con.gotoXY(1, 25);
  con.setTextAttr(0x1F);  // white on blue
  // The caller's name comes from the BBS's command line: a control character in it is shown
  // as its glyph, never acted on.
  con.writeGlyphs(statusLineText(s.caller));
  con.setTextAttr(attr);
  con.window(1, 1, platform::Screen::kColumns, platform::Screen::kRows - 1);
  // A position on row 25 (possible before the first draw) is ignored by the window.
  con.gotoXY(column, row);
}

bool minuteTick(DoorState& s) {
  if (minutePassed(s)) {
    countMinute(s);
    drawStatusLine(s);
  }
  return s.caller.minutesLeft < 1;
}

uint8_t waitForKey(DoorState& s) {
  int64_t seconds = s.p.clock.calendarSeconds();
  for (;;) {
    // Keys typed ahead are answered at once; only an idle wait brings the terminal up to date.
    platform::InputStatus status = platform::awaitKey(s.p.keyboard, s.p.display);
    if (status == platform::InputStatus::kReady) return s.p.keyboard.readKey();
    if (status == platform::InputStatus::kGone) endDoor(s);
    int64_t now = s.p.clock.calendarSeconds();
    if (now != seconds) {
      seconds = now;
      if (minuteTick(s)) timeLimitEnd(s);
    }
  }
}

void holdMessage(DoorState& s) {
  // Keys typed before the message was there (during the hand-off, say) do not end it.
  while (s.p.keyboard.keyWaiting() == platform::InputStatus::kReady) s.p.keyboard.readKey();
  platform::DosTime start = s.p.clock.dosTime();
  for (;;) {
    platform::InputStatus status = platform::awaitKey(s.p.keyboard, s.p.display);
    if (status == platform::InputStatus::kGone) return;
    if (status == platform::InputStatus::kReady) {
      // An extended key's scan code is taken with it.
      if (s.p.keyboard.readKey() == platform::key::kExtended) s.p.keyboard.readKey();
      return;
    }
    if (hundredthsSince(start, s.p.clock.dosTime()) > kMessageHoldHundredths) return;
  }
}

void timeLimitEnd(DoorState& s) {
  platform::Console& con = s.p.console;
  con.clrScr();
  setTextAttribute(con, s.caller.displayMode, 15, 0, 0);
  con.write("\r\n\nTime limit reached!\n\r");
  // The caller sees the message while the record is saved, and for a while after: a hang-up
  // during the pause loses nothing.
  s.p.display.flush();
  endDoor(s, /*hold_message=*/true);
}

void clockStep(DoorState& s) {
  drawStatusLine(s);
  if (minutePassed(s)) countMinute(s);
  drawStatusLine(s);
  if (s.caller.minutesLeft == 0) s.doorDone = true;
}

}  // namespace door
