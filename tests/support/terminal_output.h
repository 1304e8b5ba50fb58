#pragma once
// The one list of what may be sent to a caller's terminal, for the renderer's tests, its fuzz
// target and the programs on a pseudo-terminal: cursor positioning (CUP, within the terminal's
// rows and columns), the relative moves right, left and down (CUF, CUB, CUD, which stop at the
// screen's edge), SGR, erasures (ED; EL to the end of the line only), autowrap off and on
// (?7l, ?7h), cursor visible (?25h), BEL, BS, LF, CR and printable characters (valid UTF-8 in
// UTF-8). Never a move up, a scroll, a line insert or delete, or any other mode.

#include <string>
#include <string_view>

#include "platform/renderer.h"

namespace hue_test_support {

// "" when every byte may be sent; else what the first offence is.
std::string terminalOutputOffence(std::string_view bytes, platform::Encoding encoding,
                                  int rows = 25, int cols = 80);

// The same for everything a program sent on its terminal, which also holds what the terminal
// layer itself sends besides the renderer's frames: the question for the terminal's size (save
// the cursor, go to the far corner, ask where that is, restore the cursor), and row 25 blanked
// between saving and restoring the cursor, on a terminal of 25 rows or more.
std::string terminalSessionOffence(std::string_view bytes, platform::Encoding encoding,
                                   int rows = 25, int cols = 80);

}  // namespace hue_test_support
