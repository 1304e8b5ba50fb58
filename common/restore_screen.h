#pragma once
// Giving the screen back at the end of a program: row 25 blanked, light gray on black, the full
// screen as the window, and optionally the whole screen cleared.

#include "platform/console.h"

namespace common {

// With clear the cursor ends at the top-left corner; without it at column 1 of row 24.
void restoreScreen(platform::Console& console, bool clear);

}  // namespace common
