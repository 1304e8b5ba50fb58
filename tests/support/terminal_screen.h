#pragma once
// The one terminal emulator of the tests (libvterm): bytes fed in as a program sent them, the
// screen read back cell by cell, rows and columns counted from 1 and always given row first.
// It answers what a terminal is asked (the cursor position report) through onAnswer.

#include <vterm.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/renderer.h"
#include "platform/screen.h"

namespace hue_test_support {

class TerminalScreen {
 public:
  // utf8 false: every byte is one character, as on a terminal that does not speak UTF-8.
  explicit TerminalScreen(int rows = platform::Screen::kRows, int cols = platform::Screen::kColumns,
                          bool utf8 = true);
  ~TerminalScreen();
  TerminalScreen(const TerminalScreen&) = delete;
  TerminalScreen& operator=(const TerminalScreen&) = delete;

  int rows() const { return rows_; }
  int cols() const { return cols_; }

  // The bytes as they are.
  void feed(std::string_view bytes);
  // Renderer output: UTF-8 as it is; code page 437 read the way a terminal that speaks it
  // reads it (each byte above 127 is that code page's character).
  void feed(std::string_view bytes, platform::Encoding encoding);
  // Where the terminal's answers (a cursor position report) go; nowhere by default.
  void onAnswer(std::function<void(std::string_view)> answer) { answer_ = std::move(answer); }

  VTermScreenCell cell(int row, int col) const;
  // The character shown; a blank for an empty cell.
  char32_t glyph(int row, int col) const;
  // One row in ASCII, every other character as outside.
  std::string rowText(int row, char outside = '?') const;
  // One row in UTF-8.
  std::string rowUtf8(int row) const;
  bool shows(int row, std::string_view text) const;
  bool anywhere(std::string_view text) const;
  // Every row empty (blanks only).
  bool blank(int rows) const;
  int cursorRow() const;
  int cursorCol() const;
  // The pen SGR last set, as a PC attribute; TerminalView::kPenDefault while both colors are
  // the terminal's own and bold and blink are off, kPenUnknown when only one color is stated.
  int penAttribute() const;

  // A color as an ANSI index: true when it is that index (0..15).
  static bool isAnsi(const VTermColor& color, int index);
  // The PC colors (0..15) of a cell as the door sends them: the terminal's own colors count as
  // light gray on black, the PC's plain colors; bold makes a foreground bright.
  int pcForeground(int row, int col) const;
  int pcBackground(int row, int col) const;
  // A cell as a caller sees it: its glyph and background, and for anything but a blank its
  // foreground and bold (a blank shows nothing else); cells described alike look alike.
  std::string describe(int row, int col) const;
  std::string describeRow(int row) const;

  // Every cell as it stands now, row after row.
  std::vector<VTermScreenCell> snapshot() const;
  // When each row changed while bytes were fed one at a time: after how many of them it first
  // changed, after how many a glyph other than a blank first appeared in it (an erase alone
  // shows nothing of the row), and after how many it showed what it shows at the end (0 when
  // nothing did so). The order in which a program's update draws the rows, as a caller on a
  // slow line sees it.
  struct RowChanges {
    size_t first = 0, first_glyph = 0, final = 0;
  };
  // Index 0 is row 1.
  std::vector<RowChanges> feedRowChanges(std::string_view bytes,
                                         platform::Encoding encoding = platform::Encoding::kUtf8);
  // Differences between the emulator's screen and the model, described; empty when none.
  // A written cell of a row that is sent must show the model's glyph in its colors, stated by
  // SGR (the terminal's own colors count as none of the PC's; a blank is compared by its
  // background only; the last cell of the terminal's bottom row, never written, by its
  // background alone when it shows a blank). A cell the model never wrote, or of a row not
  // sent, must be as it was before (in the snapshot); where every row sent but the last was
  // written whole, the last row's unwritten cells may also be blank (erased with the screen).
  // A cell of a larger emulator outside the model's 80x25 is never drawn on: as before, or
  // cleared. height_assumed: the renderer did not know the height, so the last column of every
  // row that may share a shorter terminal's bottom row was left unwritten as well.
  std::string diff(const platform::Screen& model, platform::Encoding encoding,
                   const std::vector<VTermScreenCell>& before,
                   int rows_sent = platform::Screen::kRows, bool height_assumed = false,
                   int max_reports = 5) const;

  static bool sameCell(const VTermScreenCell& a, const VTermScreenCell& b);
  // A blank in the terminal's own colors, as ED leaves it.
  static bool clearedCell(const VTermScreenCell& c);

 private:
  int rows_, cols_;
  VTerm* vt_ = nullptr;
  VTermScreen* screen_ = nullptr;
  std::function<void(std::string_view)> answer_;
};

}  // namespace hue_test_support
