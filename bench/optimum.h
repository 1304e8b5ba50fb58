#pragma once
// The benchmarks' own yardstick for the renderer's byte figures: the shortest byte sequence
// that brings an 80x25 terminal (its height learned, a line feed moving straight down) from
// what it shows to the screen model, found by an exact search over every sequence the rules
// allow:
//   - the rows in the renderer's order (the first rows, then the rest, each set top down),
//     each row from left to right: the cursor goes only rightwards within a row;
//   - only what an ANSI.SYS-class terminal knows: characters; SGR with any of 0, 1, 5, 30-37
//     and 40-47; CUP; CUF, CUB and CUD; CR, LF and BS; EL to the end of the row; before the
//     first row, ED 2 or ED from column 1 of a row;
//   - a reset (SGR 0) means attributes off and the terminal's own colors, which are not known:
//     nothing is taken to be light gray on black that an SGR did not make so;
//   - nothing scrolls: the last cell of the bottom row is never written (its glyph never shows;
//     its background does, by an erase), and after a character in column 80 the cursor's place
//     is not known;
//   - a cell the program never wrote is never written or erased, except by an erase of the
//     whole screen (or from a row down) when every row but the last was written whole;
//   - an EL only where every cell from there to column 80 was written.
// The search is a dynamic programme over the rows' cells whose state is the cursor's column,
// the pen (each part known or not) and the background of the row's last EL; the pens are all
// 729 combinations and an SGR's length is found by trying every SGR there is. Cut by a bound
// (the length of a sequence known to do it, such as the renderer's) and by lower bounds made
// from each row's own optimum. Bench only: no program links it.

#include <string>

#include "platform/renderer.h"
#include "platform/screen.h"
#include "tests/support/terminal_screen.h"

namespace hue_bench {

struct UpdateQuestion {
  const platform::Screen* model = nullptr;
  platform::TerminalView shown;        // what the terminal shows, its pen and its cursor
  int cursor_col = 0, cursor_row = 0;  // where the cursor ends (the model's cursor)
  platform::Encoding encoding = platform::Encoding::kUtf8;
  platform::RowSet first_rows = 0;
};

struct UpdateOptimum {
  long bytes = -1;       // -1: nothing within the bound
  std::string sequence;  // one shortest sequence
};

// The shortest update, when it is no longer than bound (a length known to be reachable).
UpdateOptimum shortestUpdate(const UpdateQuestion& question, long bound);

// The shortest start of an update after which the first rows show the model (the rest of the
// screen as it may be): the rows drawn in the same order, the first rows first.
UpdateOptimum shortestFirstRows(const UpdateQuestion& question, long bound);

// Whether a terminal sent `before` and then `sequence` shows, in the rows given (0: all), what
// one sent `before` and then `reference` shows, each cell as a caller sees it (its glyph and
// background; for anything but a blank its foreground, bold and blink too).
bool showsTheSame(const std::string& before, const std::string& reference,
                  const std::string& sequence, platform::Encoding encoding,
                  platform::RowSet rows = 0);

// What a terminal emulator shows, as a screen model (a cell counts as written when its colors
// are stated ones, not the terminal's own, except a blank in the last cell of the bottom row,
// where nothing is ever written) and as what the terminal shows (every cell known, the
// emulator's pen and cursor).
platform::Screen screenShown(const hue_test_support::TerminalScreen& terminal,
                             platform::Encoding encoding);
platform::TerminalView viewShown(const hue_test_support::TerminalScreen& terminal,
                                 platform::Encoding encoding);

}  // namespace hue_bench
