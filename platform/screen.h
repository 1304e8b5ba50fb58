#pragma once
// The PC text screen: 80 by 25 cells, each a code page 437 character and an attribute byte,
// as in video memory. A cell also remembers whether anything was ever written to it, because
// cells the program never wrote are never sent to the terminal.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <type_traits>

namespace platform {

// A set of screen rows: bit r - 1 stands for row r.
using RowSet = uint32_t;
// Rows first..last.
constexpr RowSet rowRange(int first, int last) {
  RowSet rows = 0;
  for (int r = first; r <= last; ++r) rows |= RowSet{1} << (r - 1);
  return rows;
}
constexpr bool inRowSet(RowSet rows, int row) {
  return row >= 1 && row <= 32 && (rows >> (row - 1) & 1) != 0;
}

struct Cell {
  uint8_t ch = ' ';
  uint8_t attr = 0x07;
  bool written = false;
  bool operator==(const Cell&) const = default;
};
// Equal cells are equal bytes: rows compare as memory.
static_assert(std::has_unique_object_representations_v<Cell>);

// The parts of an attribute byte: the foreground 0..7, the background 0..7, bright (bold) and
// blink.
constexpr int fgOf(int attr) {
  return attr & 0x07;
}
constexpr int bgOf(int attr) {
  return (attr >> 4) & 0x07;
}
constexpr bool boldOf(int attr) {
  return (attr & 0x08) != 0;
}
constexpr bool blinkOf(int attr) {
  return (attr & 0x80) != 0;
}

// Blank glyphs (the space, 0 and 255) show only their background.
constexpr bool blankGlyph(uint8_t ch) {
  return ch == ' ' || ch == 0x00 || ch == 0xFF;
}

// Whether a cell as a terminal shows it looks the same as a model cell: both written, the same
// glyph, and the same attribute or, for a blank glyph, the same background.
constexpr bool looksSame(const Cell& shown, const Cell& model) {
  if (!shown.written || shown.ch != model.ch) return false;
  if (shown.attr == model.attr) return true;
  return blankGlyph(model.ch) && bgOf(shown.attr) == bgOf(model.attr);
}

class Screen {
 public:
  static constexpr int kColumns = 80;
  static constexpr int kRows = 25;

  // Columns and rows count from 1. Out-of-range positions read as a blank unwritten cell and
  // are ignored on writing. (Inline: every character drawn goes through them.)
  const Cell& at(int col, int row) const {
    static constexpr Cell kOutside{};
    return inside(col, row) ? cells_[(row - 1) * kColumns + (col - 1)] : kOutside;
  }
  void put(int col, int row, uint8_t ch, uint8_t attr) {
    if (inside(col, row)) cells_[(row - 1) * kColumns + (col - 1)] = Cell{ch, attr, true};
  }
  // Whether the row holds these cells from column col on.
  bool holds(int col, int row, std::span<const Cell> cells) const;

  // Moves rows top+1..bottom of the rectangle up by one and blanks its bottom row in attr.
  void scrollUp(int left, int top, int right, int bottom, uint8_t attr);
  // Fills the rectangle with blanks in attr.
  void fill(int left, int top, int right, int bottom, uint8_t attr);
  // Every cell counts as never written again; the characters stay.
  void forgetWritten();

  // The characters of one row (columns 1..80) as raw code page 437 bytes; a test helper.
  std::string rowText(int row) const;
  // Columns from..to of one row.
  std::string text(int row, int from_col, int to_col) const;

 private:
  static bool inside(int col, int row) {
    return col >= 1 && col <= kColumns && row >= 1 && row <= kRows;
  }
  std::array<Cell, kColumns * kRows> cells_{};
};

}  // namespace platform
