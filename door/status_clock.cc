#include "door/status_clock.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>

#include "door/color_text.h"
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
  double elapsed = static_cast<double>(s.p.clock.elapsedSeconds() - s.lastTick);
  return elapsed > kMinuteSeconds;
}

// The idle warning on row 24 (the cells it covers kept), the cursor and attribute left as
// they were.
void showIdleWarning(DoorState& s) {
  platform::Console& con = s.p.console;
  platform::Screen& screen = con.screen();
  std::array<platform::Cell, platform::Screen::kColumns> covers;
  for (int col = 1; col <= platform::Screen::kColumns; ++col) covers[col - 1] = screen.at(col, 24);
  s.idleWarningCovers = covers;
  uint8_t attr = con.textAttr();
  int column = con.whereX(), row = con.whereY();
  con.putChar(7);  // the bell
  con.gotoXY(1, 24);
  setTextAttribute(con, s.caller.displayMode, 15, 4, 0);  // white on red
  con.write(kIdleWarning);
  con.setTextAttr(attr);
  con.gotoXY(column, row);
}

// Row 24 back as the editor had it.
void removeIdleWarning(DoorState& s) {
  if (!s.idleWarningCovers) return;
  platform::Screen& screen = s.p.console.screen();
  for (int col = 1; col <= platform::Screen::kColumns; ++col) {
    const platform::Cell& cell = (*s.idleWarningCovers)[col - 1];
    if (!(screen.at(col, 24) == cell)) screen.put(col, 24, cell.ch, cell.attr);
  }
  s.idleWarningCovers.reset();
  // A caller whose terminal is shorter than the 25 rows the door took it for sees rows 24 and
  // 25 on one last row, the one drawn last: before the warning that was the status line, so it
  // is drawn again after row 24.
  s.p.display.forgetRows(platform::rowRange(25, 25));
}

// What the idle count asks for after idle_seconds without a key.
enum class Idle { kNothing, kWarn, kEnd };

Idle idleState(const DoorState& s, int64_t idle_seconds) {
  int64_t limit = static_cast<int64_t>(s.caller.idleMinutes) * 60;
  if (limit <= 0) return Idle::kNothing;
  if (idle_seconds >= limit) return Idle::kEnd;
  if (idle_seconds >= limit - idleWarningSeconds(s.caller.idleMinutes)) return Idle::kWarn;
  return Idle::kNothing;
}

void countMinute(DoorState& s) {
  s.caller.minutesLeft = static_cast<int16_t>(s.caller.minutesLeft - 1);
  s.lastTick = s.p.clock.elapsedSeconds();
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
  if (!s.statusLine || s.statusLine->caller != s.caller) {
    DoorState::StatusLine line{s.caller, statusLineText(s.caller), {}};
    for (char c : line.text) line.cells.push_back({static_cast<uint8_t>(c), 0x1F, true});
    s.statusLine = std::move(line);
  }
  // The caller's name comes from the BBS's command line: a control character in it is shown
  // as its glyph, never acted on. A row that shows the line already is left as it is.
  if (!con.screen().holds(1, platform::Screen::kRows, s.statusLine->cells)) {
    con.writeGlyphs(s.statusLine->text);
  }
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

int64_t idleWarningSeconds(int16_t idle_minutes) {
  return std::min<int64_t>(60, static_cast<int64_t>(idle_minutes) * 60 / 2);
}

KeyWait waitForKey(DoorState& s) {
  // A key typed ahead is answered at once, without reading the clock (a flood of keys reads it
  // once a key, in the clock step); the wait's first reading starts the idle count, and the
  // minutes and the idle time-out are looked at whenever a later one shows another second.
  std::optional<int64_t> seconds;
  int64_t idle_since = 0;
  for (;;) {
    // Keys typed ahead are answered at once; only an idle wait brings the terminal up to date.
    platform::InputStatus status = platform::awaitKey(s.p.keyboard, s.p.display);
    if (status == platform::InputStatus::kReady) {
      removeIdleWarning(s);
      return KeyWait{s.p.keyboard.readKey(), {}};
    }
    if (status == platform::InputStatus::kGone) return KeyWait{0, DoorEnd::kCallerGone};
    int64_t now = s.p.clock.elapsedSeconds();
    if (!seconds) {
      seconds = idle_since = now;
      continue;
    }
    if (now != *seconds) {
      seconds = now;
      if (minuteTick(s)) return KeyWait{0, DoorEnd::kTimeLimit};
      switch (idleState(s, now - idle_since)) {
        case Idle::kEnd:
          return KeyWait{0, DoorEnd::kIdle};
        case Idle::kWarn:
          if (!s.idleWarningCovers) showIdleWarning(s);
          break;
        case Idle::kNothing:
          break;
      }
    }
  }
}

void clockStep(DoorState& s) {
  drawStatusLine(s);
  if (minutePassed(s)) countMinute(s);
  drawStatusLine(s);
  if (s.caller.minutesLeft == 0) s.doorDone = DoorEnd::kLastMinute;
}

}  // namespace door
