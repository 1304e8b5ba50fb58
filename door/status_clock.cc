#include "door/status_clock.h"

#include <algorithm>
#include <cstdio>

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

KeyWait waitForKey(DoorState& s) {
  int64_t seconds = s.p.clock.calendarSeconds();
  for (;;) {
    // Keys typed ahead are answered at once; only an idle wait brings the terminal up to date.
    platform::InputStatus status = platform::awaitKey(s.p.keyboard, s.p.display);
    if (status == platform::InputStatus::kReady) return KeyWait{s.p.keyboard.readKey(), {}};
    if (status == platform::InputStatus::kGone) return KeyWait{0, DoorEnd::kCallerGone};
    int64_t now = s.p.clock.calendarSeconds();
    if (now != seconds) {
      seconds = now;
      if (minuteTick(s)) return KeyWait{0, DoorEnd::kTimeLimit};
    }
  }
}

void clockStep(DoorState& s) {
  drawStatusLine(s);
  if (minutePassed(s)) countMinute(s);
  drawStatusLine(s);
  if (s.caller.minutesLeft == 0) s.doorDone = true;
}

}  // namespace door
