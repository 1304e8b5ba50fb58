#include "common/restore_screen.h"

#include <string>

namespace common {

void restoreScreen(platform::Console& console, bool clear) {
  console.setTextAttr(0x07);
  console.window(1, 1, platform::Screen::kColumns, platform::Screen::kRows);
  console.gotoXY(1, 25);
  console.write(std::string(79, ' '));
  console.gotoXY(1, 24);
  if (clear) console.clrScr();
}

}  // namespace common
