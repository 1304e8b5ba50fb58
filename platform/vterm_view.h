#pragma once
// For tests: a real terminal emulator (libvterm) fed the renderer's bytes, read back cell by
// cell, and compared with the screen model.

#include <vterm.h>

#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "platform/cp437.h"
#include "platform/renderer.h"
#include "platform/screen.h"

namespace platform::testing {

class VtermView {
 public:
  // An emulator of the given size; it may be smaller or larger than the screen model.
  explicit VtermView(int rows = Screen::kRows, int cols = Screen::kColumns)
      : rows_(rows), cols_(cols) {
    vt_ = vterm_new(rows, cols);
    vterm_set_utf8(vt_, 1);
    screen_ = vterm_obtain_screen(vt_);
    vterm_screen_reset(screen_, 1);
  }
  ~VtermView() { vterm_free(vt_); }
  VtermView(const VtermView&) = delete;
  VtermView& operator=(const VtermView&) = delete;

  // Feeds UTF-8 output as it is; code page 437 output is first read the way a terminal that
  // speaks code page 437 reads it: each byte above 127 is that code page's character.
  void feed(const std::string& bytes, Encoding encoding = Encoding::kUtf8) {
    std::string text;
    if (encoding == Encoding::kUtf8) {
      text = bytes;
    } else {
      for (char c : bytes) {
        auto b = static_cast<uint8_t>(c);
        if (b < 0x80) {
          text.push_back(c);
        } else {
          appendUtf8(text, cp437ToUnicode(b));
        }
      }
    }
    vterm_input_write(vt_, text.data(), text.size());
  }

  VTermScreenCell cell(int col, int row) const {
    VTermScreenCell c{};
    vterm_screen_get_cell(screen_, VTermPos{row - 1, col - 1}, &c);
    return c;
  }

  int rows() const { return rows_; }
  int cols() const { return cols_; }
  int cursorCol() const { return cursor().col + 1; }
  int cursorRow() const { return cursor().row + 1; }

  // Every cell as it stands now.
  std::vector<VTermScreenCell> snapshot() const {
    std::vector<VTermScreenCell> cells;
    for (int r = 1; r <= rows_; ++r)
      for (int c = 1; c <= cols_; ++c) cells.push_back(cell(c, r));
    return cells;
  }

  // Differences between the emulator's screen and the model, described; empty when none.
  // A written cell of a row that is sent must show the model's glyph in its colors (a blank
  // is compared by its background only, since nothing else of it shows). A cell the model
  // never wrote, or of a row not sent, must be as it was before (in the snapshot). A cell of
  // a larger emulator outside the model's 80x25 is never drawn on: as before, or cleared.
  std::string diff(const Screen& model, Encoding encoding,
                   const std::vector<VTermScreenCell>& before, int rows_sent = Screen::kRows,
                   int max_reports = 5) const {
    std::ostringstream out;
    int reports = 0;
    for (int r = 1; r <= rows_; ++r) {
      for (int c = 1; c <= cols_; ++c) {
        VTermScreenCell now = cell(c, r);
        const VTermScreenCell& was = before[(r - 1) * cols_ + (c - 1)];
        std::string why;
        if (c > Screen::kColumns || r > Screen::kRows) {
          if (!sameCell(was, now) && !clearedCell(now)) why = "drawn outside the screen";
          if (why.empty()) continue;
          if (reports++ < max_reports) out << "row " << r << " col " << c << ": " << why << "\n";
          continue;
        }
        const Cell& m = model.at(c, r);
        if (!m.written || r > rows_sent) {
          if (!sameCell(was, now)) why = "a cell that is not to be sent changed";
        } else {
          why = cellDiff(m, now, encoding);
        }
        if (why.empty()) continue;
        if (reports++ < max_reports) out << "row " << r << " col " << c << ": " << why << "\n";
      }
    }
    if (reports > max_reports) out << "... " << reports << " cells differ\n";
    return out.str();
  }

  static int ansiIndex(int pc_color) {
    static constexpr int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    return kAnsi[pc_color & 7];
  }

 private:
  VTermPos cursor() const {
    VTermPos pos{};
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
    return pos;
  }

  // The terminal's own colors (what plain text of the stream is sent in) count as light gray
  // on black, the PC's plain colors.
  static bool colorIs(const VTermColor& c, int ansi, int default_ansi) {
    if (VTERM_COLOR_IS_DEFAULT_FG(&c) || VTERM_COLOR_IS_DEFAULT_BG(&c)) return ansi == default_ansi;
    return VTERM_COLOR_IS_INDEXED(&c) && c.indexed.idx == ansi;
  }

  static bool sameColor(const VTermColor& a, const VTermColor& b) {
    if (a.type != b.type) return false;
    if (VTERM_COLOR_IS_INDEXED(&a)) return a.indexed.idx == b.indexed.idx;
    return a.rgb.red == b.rgb.red && a.rgb.green == b.rgb.green && a.rgb.blue == b.rgb.blue;
  }

  static bool sameCell(const VTermScreenCell& a, const VTermScreenCell& b) {
    return a.chars[0] == b.chars[0] && sameColor(a.fg, b.fg) && sameColor(a.bg, b.bg) &&
           a.attrs.bold == b.attrs.bold && a.attrs.blink == b.attrs.blink;
  }

  // A blank in the terminal's own colors, as ED leaves it.
  static bool clearedCell(const VTermScreenCell& c) {
    return (c.chars[0] == 0 || c.chars[0] == ' ') && VTERM_COLOR_IS_DEFAULT_BG(&c.bg);
  }

  static std::string hex(uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "U+%04X", v);
    return buf;
  }

  static std::string cellDiff(const Cell& m, const VTermScreenCell& v, Encoding encoding) {
    uint8_t shown_byte = encoding == Encoding::kUtf8 ? m.ch : cp437Printable(m.ch);
    char32_t want = cp437ToUnicode(shown_byte);
    char32_t got = v.chars[0] == 0 ? U' ' : v.chars[0];
    if (got != want) return "char " + hex(got) + " want " + hex(want);
    if (v.width != 1) return "width " + std::to_string(v.width);
    if (!colorIs(v.bg, ansiIndex(m.attr >> 4), 0))
      return "background, attribute " + std::to_string(m.attr);
    if (want == U' ' || want == 0xA0) return {};  // a blank shows only its background
    if (!colorIs(v.fg, ansiIndex(m.attr), 7))
      return "foreground, attribute " + std::to_string(m.attr);
    if (v.attrs.bold != ((m.attr & 0x08) != 0)) return "bold";
    if (v.attrs.blink != ((m.attr & 0x80) != 0)) return "blink";
    return {};
  }

  int rows_, cols_;
  VTerm* vt_;
  VTermScreen* screen_;
};

}  // namespace platform::testing
