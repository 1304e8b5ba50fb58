#pragma once
// The terminal renderer: a pure function from what the terminal shows (as far as it is known)
// and what the screen model holds to the bytes that bring the terminal up to date, as few as
// the terminal allows. It sends only cells that differ and were ever written, row by row in a
// fixed order, each row from left to right, and for each cell to reach and each pen change it
// takes the shortest of the equivalent ways: CUP, CUF, CUB and CUD, backspaces, carriage return
// and line feed, or writing the cells in between again; the SGR of only what changed or a
// reset and what the attribute needs (a reset means attributes off and nothing more: the
// colors are always stated); for blanks EL, and ED before the first row when the screen is
// mostly to be blanked. No move up, no line insert or delete is ever sent, and nothing that can
// scroll: a line feed only moves down to a row the terminal is known to have, a blank in the
// terminal's last column is erased (EL), never written, and nothing at all is written in the
// last cell of the bottom row (a glyph there shows by its background alone), since a terminal
// that ignores the autowrap mode would wrap or scroll there. A full paint may erase the whole
// screen (the last row's unwritten cells with it) when every other row was written whole.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console.h"
#include "platform/screen.h"

namespace platform {

// PC color 0..7 (black, blue, green, cyan, red, magenta, brown, light gray) as the ANSI color
// number 0..7 of SGR (black, red, green, yellow, blue, magenta, cyan, white).
inline constexpr int kAnsiColor[8] = {0, 4, 2, 6, 1, 5, 3, 7};

enum class Encoding {
  kCp437,  // code page 437 bytes, for terminals that speak it
  kUtf8,   // each cell's glyph as its Unicode character in UTF-8
};

// The encoding the locale asks for: the first of LC_ALL, LC_CTYPE, LANG that is set decides;
// a character set named UTF-8 (or utf8) means UTF-8, anything else code page 437.
Encoding encodingForLocale(std::string_view lc_all, std::string_view lc_ctype,
                           std::string_view lang);

struct RenderOptions {
  Encoding encoding = Encoding::kUtf8;
  // Rows of the terminal: rows of the model below it are kept but not sent, so that nothing
  // ever scrolls. 25 when not known.
  int height = Screen::kRows;
  // A line feed moves the cursor straight down (the tty adds no carriage return), so it may
  // serve as a one-byte cursor move.
  bool line_feed_moves_down = true;
  // Columns of the terminal: columns of the model beyond it are kept but not sent, so that
  // nothing wraps. 80 when not known. A terminal larger than 80x25 in either direction is
  // cleared whole at a full paint, and nothing is ever drawn outside the 80x25 area.
  int width = Screen::kColumns;
  // The height was learned from the terminal, the environment or the caller's client, not
  // assumed. Only then does a line feed or CUD move the cursor down (on a shorter terminal a
  // line feed would scroll); otherwise every row is placed by CUP, which a shorter terminal puts
  // on its last row. While the height is assumed, the rows from kSharedLastRows on may all be
  // that last row: each of them that changes is drawn whole, so that the one drawn last shows
  // whole there, and none of them gets a glyph in the last column.
  bool height_known = true;
  // Rows every frame sends before the others (in their order, then the rest in theirs): what a
  // caller on a slow line needs first.
  RowSet first_rows = 0;
  // False for a line with no screen behind it (a pipe, a file): once text went out as a
  // stream, nothing positioned follows it, so that a tool's lines arrive as lines.
  bool positioned_after_stream = true;
};

// While the height is assumed, rows from this one on may share the terminal's last row: a
// caller's terminal has at least 24 rows, as nearly every one has.
inline constexpr int kSharedLastRows = 24;

// What the terminal shows, as far as the renderer knows it.
struct TerminalView {
  static constexpr int kPenUnknown = -1;
  static constexpr int kPenDefault = -2;  // the terminal's own colors, as after SGR 0

  // The shown cells; a cell with written == false is unknown (never sent, or forgotten).
  std::array<Cell, Screen::kColumns * Screen::kRows> cells{};
  int pen = kPenDefault;       // the attribute SGR last set, or one of the two states above
  int col = 0, row = 0;        // the cursor; 0 when unknown
  bool autowrap_off = false;   // CSI ?7 l was sent and not undone since
  bool modes_touched = false;  // anything positioned or colored was sent

  Cell& at(int c, int r) { return cells[(r - 1) * Screen::kColumns + (c - 1)]; }
  const Cell& at(int c, int r) const { return cells[(r - 1) * Screen::kColumns + (c - 1)]; }
  bool cursorKnown() const { return col > 0; }
  // Everything unknown: the next frame sends every written cell again.
  void forget();
};

// Appends the bytes that make the terminal show the model, with its cursor at
// (cursor_col, cursor_row) when that row is sent; updates the view. Appends nothing when the
// terminal already shows the model.
void renderFrame(const Screen& model, int cursor_col, int cursor_row, TerminalView& view,
                 const RenderOptions& options, std::string& out);

// Appends console output of the stream (before the first positioning) as text at the
// terminal's own cursor: the glyphs in their colors and the control characters 7, 8, 10 and 13
// as themselves. The terminal lays that text out by its own rules (its width and height, its
// wrap after the last column), not as the screen model does: afterwards the cursor and every
// cell are unknown (a stream of bells alone leaves them as they were), so the first positioned
// frame draws every written cell.
void renderStream(const std::vector<StreamItem>& items, TerminalView& view,
                  const RenderOptions& options, std::string& out);

// Appends what gives the terminal back in its usual state: autowrap on, colors reset, cursor
// visible, each only when the renderer ever changed it.
void renderRestore(TerminalView& view, std::string& out);

// The renderer applied to one console: the stream, the switch to positioned drawing, the
// frames and the bells. What Terminal writes and what the test displays record.
class ConsoleRenderer {
 public:
  ConsoleRenderer(Console& console, RenderOptions options) : console_(console), options_(options) {}

  // The bytes of one update (empty when nothing changed).
  std::string update();
  void forget() { view_.forget(); }
  // The cells of these rows unknown: the next update draws them again.
  void forgetRows(RowSet rows) {
    for (int r = 1; r <= Screen::kRows; ++r)
      if (inRowSet(rows, r))
        for (int c = 1; c <= Screen::kColumns; ++c) view_.at(c, r) = Cell{};
  }
  // The last update followed by the restoring sequences (on a line with no screen, only of
  // what this renderer changed).
  std::string finish();

  const TerminalView& view() const { return view_; }
  TerminalView& view() { return view_; }
  const RenderOptions& options() const { return options_; }
  void setHeight(int rows) { options_.height = rows > 0 ? rows : Screen::kRows; }
  void setWidth(int columns) { options_.width = columns > 0 ? columns : Screen::kColumns; }
  void setLineFeedMovesDown(bool yes) { options_.line_feed_moves_down = yes; }
  void setHeightKnown(bool yes) { options_.height_known = yes; }
  void setFirstRows(RowSet rows) { options_.first_rows = rows; }
  // Whether positioned drawing was ever sent.
  bool positioned() const { return positioned_; }

 private:
  Console& console_;
  RenderOptions options_;
  TerminalView view_;
  bool streamed_ = false;    // text went out as a stream
  bool positioned_ = false;  // a positioned frame went out
};

}  // namespace platform
