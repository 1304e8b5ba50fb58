#pragma once
// Giving the screen back at the end of a program: row 25 blanked, light gray on black, the full
// screen as the window, and optionally the whole screen cleared.

#include "platform/console.h"
#include "platform/platform.h"

namespace common {

// With clear the cursor ends at the top-left corner; without it at column 1 of row 24.
void restoreScreen(platform::Console& console, bool clear);

// The same for a program on the platform. Without clearing, a program that has drawn nothing
// positioned yet (its console output still a stream at the terminal's own cursor, as
// HUELOAD's lines are) leaves the screen model alone: its display blanks row 25 only where
// that is the terminal's last row, and leaves the cursor at the end of the program's text.
void restoreScreen(platform::Platform& p, bool clear);

}  // namespace common
