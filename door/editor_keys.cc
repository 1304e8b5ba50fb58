#include "door/editor_keys.h"

#include "common/hand_off.h"
#include "common/user_record.h"
#include "door/editor_screen.h"
#include "door/version.h"
#include "platform/ascii.h"

namespace door {

namespace {

void setColor(DoorState& s, int8_t color) {
  s.record.colors[static_cast<size_t>(s.currentItem)] = color;
  drawItemSelected(s, s.currentItem);
  drawSample(s, s.currentItem);
  drawPreview(s, s.currentItem);
}

int8_t currentColor(const DoorState& s) {
  return s.record.colors[static_cast<size_t>(s.currentItem)];
}

void selectItem(DoorState& s, int item) {
  drawItemPlain(s, s.currentItem);
  s.currentItem = static_cast<int16_t>(item);
  drawItemSelected(s, s.currentItem);
}

void previousItem(DoorState& s) {
  selectItem(s, s.currentItem == 0 ? common::kItemCount - 1 : s.currentItem - 1);
}

void nextItem(DoorState& s) {
  selectItem(s, (s.currentItem + 1) % common::kItemCount);
}

void turnHelpPage(DoorState& s) {
  cycleHelpPage(s);
  if (s.helpPage == 0) paintEditor(s, PaintLogo);
  drawItemSelected(s, s.currentItem);
}

void resetColors(DoorState& s) {
  common::applyDefaultColors(s.record, s.config);
  paintEditor(s, PaintItems);
}

void redraw(DoorState& s) {
  // The caller asks for this when the screen was garbled on the way: every cell goes out
  // again, not just those that changed.
  s.p.display.forget();
  paintEditor(s, PaintFull);
}

void leaveEditor(DoorState& s) {
  s.doorDone = DoorEnd::kEscape;
  // Whatever the interpreter or HUEPUSH prints starts below the items, in the plain colors.
  s.p.console.gotoXY(1, 23);
  s.p.console.setTextAttr(0x07);
  s.handOffStatus =
      common::handOffColors(s.p, common::handOffNumbers(s.record), s.paths.importCommandPath);
}

void handleExtendedKey(DoorState& s, uint8_t scan) {
  switch (scan) {
    case platform::scan::kF1:
      turnHelpPage(s);
      break;
    case platform::scan::kF2:
      resetColors(s);
      break;
    case platform::scan::kUp:
      previousItem(s);
      break;
    case platform::scan::kLeft:
      setColor(s, previousColor(currentColor(s)));
      break;
    case platform::scan::kRight:
      setColor(s, nextColor(currentColor(s)));
      break;
    case platform::scan::kDown:
      nextItem(s);
      break;
    default:
      break;
  }
}

}  // namespace

int8_t previousColor(int8_t color) {
  return color < 1 ? int8_t{15} : static_cast<int8_t>(color - 1);
}

int8_t nextColor(int8_t color) {
  // Eight-bit wrap first (127 becomes -128), then the remainder with the dividend's sign.
  auto stepped = static_cast<int8_t>(static_cast<uint8_t>(color) + 1);
  return static_cast<int8_t>(stepped % 16);
}

int8_t letterColor(uint8_t letter, int8_t color) {
  if (letter == 'W') return 15;
  if (letter == 'Y') return 14;
  if (color < 0 || color > 15) return color;
  switch (letter) {
    case 'B':
      if (color == 0) return 1;
      if (color <= 5) return 6;
      if (color <= 8) return 9;
      return 0;
    case 'C':
      return (color >= 3 && color <= 10) ? 11 : 3;
    case 'G':
      if (color <= 1) return 2;
      if (color <= 6) return 7;
      if (color == 7) return 8;
      if (color <= 9) return 10;
      return 2;
    case 'M':
      return (color >= 5 && color <= 12) ? 13 : 5;
    case 'R':
      return (color >= 4 && color <= 11) ? 12 : 4;
    default:
      return color;
  }
}

void handleKey(DoorState& s, uint8_t code, uint8_t second) {
  // Letters count in either case; the second code of an extended key keeps its case.
  code = platform::asciiUpper(code);
  switch (code) {
    case platform::key::kExtended:
      handleExtendedKey(s, second);
      break;
    case platform::key::kBackspace:
      setColor(s, previousColor(currentColor(s)));
      break;
    case platform::key::kCtrlJ:
      turnHelpPage(s);
      break;
    case platform::key::kReturn:
      nextItem(s);
      break;
    case platform::key::kCtrlR:
      redraw(s);
      break;
    case platform::key::kCtrlU:
      resetColors(s);
      break;
    case platform::key::kEscape:
      leaveEditor(s);
      break;
    case platform::key::kSpace:
      setColor(s, nextColor(currentColor(s)));
      break;
    case 'B':
    case 'C':
    case 'G':
    case 'M':
    case 'R':
    case 'W':
    case 'Y':
      setColor(s, letterColor(code, currentColor(s)));
      break;
    case 'Z':
      showBanner(s);
      drawItemSelected(s, s.currentItem);
      break;
    default:
      break;
  }
}

void showBanner(DoorState& s) {
  platform::Console& console = s.p.console;
  console.gotoXY(1, 23);
  console.textColor(15);
  console.textBackground(1);
  for (int i = 0; i < 9; ++i) console.putChar(196);
  console.printf(" Hueward Version %3s ", kVersion);
  for (int column = 31; column <= 76; ++column) console.putChar(196);
  console.putChar(' ');
}

}  // namespace door
