#pragma once
// The editor's expected screens, one file each under tests/golden/: the state they show (the
// door's configuration, its options, the keys typed after the first screen, whether the last
// drawing was a full paint), then the 25 rows of 80 cells as text and as PC attributes, and
// where the cursor stands. The in-process tests, the tests of the real program on a
// pseudo-terminal and the benchmarks read them; door/editor_screen_test.cc checks each file
// once against what the editor's own code draws.
//
// File format: lines "# ..." are comments; "name: value" lines give the state ("heading",
// "defaults", "options", "keys", "full paint" yes or no, "rows" of the caller's terminal when
// it has 24 (it then shows rows 1 to 24 of the screen), "cursor" row and column); "text:" is
// followed by 25 lines of 80 characters in UTF-8 between bars, "attributes:" by 25 lines of 80
// two-digit hexadecimal attributes, ".." for a cell that is never written.

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console.h"
#include "platform/screen.h"
#include "tests/support/terminal_screen.h"

namespace hue_test_support {

struct GoldenScreen {
  static constexpr int kRows = platform::Screen::kRows;
  static constexpr int kCols = platform::Screen::kColumns;
  static constexpr int kNeverWritten = -1;

  std::string name;
  std::vector<std::string> comments;  // the description at the top
  std::string heading;                // line 1 of HUEWARD.CFG
  std::string defaults;               // line 4 of HUEWARD.CFG
  std::vector<std::string> options;   // the door's arguments after its name
  std::vector<std::string> keys;      // key names (keyBytes), typed after the first screen
  bool full_paint = true;             // the last drawing was the whole screen (not a page turn)
  int rows = kRows;                   // of the caller's terminal, which knows its size
  std::array<std::u32string, kRows> text;
  std::array<std::array<int, kCols>, kRows> attr{};  // kNeverWritten or 0..255
  int cursor_row = 0, cursor_col = 0;

  // HUEWARD.CFG of the state.
  std::string configText() const;
  // What a terminal sends for the keys, in order.
  std::string keyBytes() const;
  // Row 1..25 in UTF-8.
  std::string rowUtf8(int row) const;
  // Columns from_col..to_col of a row as code page 437 bytes, as the screen model holds them.
  std::string cp437Text(int row, int from_col, int to_col) const;
  int attributeAt(int row, int col) const { return attr[row - 1][col - 1]; }
  // The file as written.
  std::string fileText() const;
};

// What a terminal sends for a key name: F1, Right, Left, Up, Down, Ctrl-R, Space, Esc, or a
// single printable character as itself. Throws for a name it does not know.
std::string keyBytesOf(std::string_view key_name);

// tests/golden/<name>.txt; throws when it cannot be read or is malformed. Without with_screen
// only the state is read (for writing the file anew).
GoldenScreen loadGolden(std::string_view name, bool with_screen = true);
std::string goldenPath(std::string_view name);
// The names of every golden file, in order.
std::vector<std::string> goldenNames();

// The golden with the text, attributes and cursor taken from a screen model (for writing a
// file anew after a change to the screen).
GoldenScreen withScreen(GoldenScreen golden, const platform::Screen& model, int cursor_row,
                        int cursor_col);

// Differences described (at most max_reports of them), "" when none: every cell's glyph (code
// page 437 as its Unicode character), attribute and whether it was ever written, and the
// cursor.
std::string diffModel(const platform::Screen& model, int cursor_row, int cursor_col,
                      const GoldenScreen& golden, int max_reports = 10);
// The same on a terminal: rows 1..rows, each cell's glyph and PC colors as the terminal shows
// them (a blank by its background only; a bright foreground as bold), a cell never written
// blank (in the terminal's own colors, or erased with the whole screen); the cursor when
// check_cursor.
std::string diffTerminal(const TerminalScreen& terminal, const GoldenScreen& golden,
                         int rows = GoldenScreen::kRows, bool check_cursor = true,
                         int max_reports = 10);

// Puts the golden's cells into the console's screen model (every written cell, in its
// attribute) and its cursor where the golden has it, as the editor would have drawn it.
void paintGolden(platform::Console& console, const GoldenScreen& golden);

}  // namespace hue_test_support
