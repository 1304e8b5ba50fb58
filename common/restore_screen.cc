#include "common/restore_screen.h"

#include <string_view>

namespace common {

void restoreScreen(platform::Console& console, bool clear) {
  // No memory taken: it also gives the screen back at an end for want of memory.
  static constexpr char kBlanks[] =
      "                                                                               ";
  static_assert(sizeof kBlanks - 1 == 79);
  console.setTextAttr(0x07);
  console.window(1, 1, platform::Screen::kColumns, platform::Screen::kRows);
  console.gotoXY(1, 25);
  console.write(std::string_view(kBlanks, sizeof kBlanks - 1));
  console.gotoXY(1, 24);
  if (clear) console.clrScr();
}

void restoreScreen(platform::Platform& p, bool clear) {
  // The text went to wherever the terminal's cursor stood: row 25 of the model and column 1 of
  // row 24 are places on the PC's screen, not on this terminal, whose height may be any.
  if (!clear && p.console.streaming()) {
    p.display.blankRow25AfterStream();
    return;
  }
  restoreScreen(p.console, clear);
}

}  // namespace common
