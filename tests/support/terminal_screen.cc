#include "tests/support/terminal_screen.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <sstream>

#include "platform/cp437.h"

namespace hue_test_support {

using platform::Cell;
using platform::Encoding;
using platform::Screen;

namespace {

// PC color numbers from ANSI ones (ANSI 1 is red, the PC's 4, and so on).
int pcFromAnsi(int ansi) {
  static constexpr int kPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  return kPc[ansi & 7] + (ansi >= 8 ? 8 : 0);
}

int ansiFromPc(int pc) {
  static constexpr int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  return kAnsi[pc & 7];
}

// A color stated by SGR: the terminal's own colors are none of the PC's, whatever they look
// like, since positioned drawing states every color it needs.
bool colorIs(const VTermColor& c, int ansi) {
  if (VTERM_COLOR_IS_DEFAULT_FG(&c) || VTERM_COLOR_IS_DEFAULT_BG(&c)) return false;
  return VTERM_COLOR_IS_INDEXED(&c) && c.indexed.idx == ansi;
}

bool sameColor(const VTermColor& a, const VTermColor& b) {
  if (a.type != b.type) return false;
  if (VTERM_COLOR_IS_INDEXED(&a)) return a.indexed.idx == b.indexed.idx;
  return a.rgb.red == b.rgb.red && a.rgb.green == b.rgb.green && a.rgb.blue == b.rgb.blue;
}

std::string hex(uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "U+%04X", v);
  return buf;
}

// glyph_shown false: the cell is the last of the terminal's bottom row, where nothing is ever
// written (a terminal that ignores the autowrap mode scrolls there); its background must show.
std::string cellDiff(const Cell& m, const VTermScreenCell& v, Encoding encoding, bool glyph_shown) {
  uint8_t shown_byte = encoding == Encoding::kUtf8 ? m.ch : platform::cp437Printable(m.ch);
  char32_t want = platform::cp437ToUnicode(shown_byte);
  char32_t got = v.chars[0] == 0 ? U' ' : v.chars[0];
  if (!glyph_shown && got == U' ') want = U' ';
  if (got != want) return "char " + hex(got) + " want " + hex(want);
  if (v.width != 1) return "width " + std::to_string(v.width);
  if (!colorIs(v.bg, ansiFromPc(m.attr >> 4))) {
    return "background, attribute " + std::to_string(m.attr);
  }
  if (want == U' ' || want == 0xA0) return {};  // a blank shows only its background
  if (!colorIs(v.fg, ansiFromPc(m.attr))) {
    return "foreground, attribute " + std::to_string(m.attr);
  }
  if (v.attrs.bold != ((m.attr & 0x08) != 0)) return "bold";
  if (v.attrs.blink != ((m.attr & 0x80) != 0)) return "blink";
  return {};
}

std::string colorName(const VTermColor& c) {
  if (VTERM_COLOR_IS_DEFAULT_FG(&c) || VTERM_COLOR_IS_DEFAULT_BG(&c)) return "d";
  return VTERM_COLOR_IS_INDEXED(&c) ? std::to_string(c.indexed.idx) : "rgb";
}

int pcColorOf(const VTermColor& color, bool foreground, bool bold) {
  int pc = foreground ? 7 : 0;
  bool is_default =
      foreground ? VTERM_COLOR_IS_DEFAULT_FG(&color) : VTERM_COLOR_IS_DEFAULT_BG(&color);
  if (!is_default && VTERM_COLOR_IS_INDEXED(&color)) pc = pcFromAnsi(color.indexed.idx);
  if (foreground && bold) pc |= 8;
  return pc;
}

}  // namespace

TerminalScreen::TerminalScreen(int rows, int cols, bool utf8) : rows_(rows), cols_(cols) {
  vt_ = vterm_new(rows, cols);
  vterm_set_utf8(vt_, utf8 ? 1 : 0);
  screen_ = vterm_obtain_screen(vt_);
  vterm_screen_reset(screen_, 1);
  vterm_output_set_callback(
      vt_,
      [](const char* bytes, size_t len, void* self) {
        auto* t = static_cast<TerminalScreen*>(self);
        if (t->answer_) t->answer_(std::string_view(bytes, len));
      },
      this);
}

TerminalScreen::~TerminalScreen() {
  vterm_free(vt_);
}

void TerminalScreen::feed(std::string_view bytes) {
  vterm_input_write(vt_, bytes.data(), bytes.size());
}

void TerminalScreen::feed(std::string_view bytes, Encoding encoding) {
  if (encoding == Encoding::kUtf8) {
    feed(bytes);
    return;
  }
  std::string text;
  for (char c : bytes) {
    auto b = static_cast<uint8_t>(c);
    if (b < 0x80) {
      text.push_back(c);
    } else {
      platform::appendUtf8(text, platform::cp437ToUnicode(b));
    }
  }
  feed(text);
}

VTermScreenCell TerminalScreen::cell(int row, int col) const {
  VTermScreenCell c{};
  vterm_screen_get_cell(screen_, VTermPos{row - 1, col - 1}, &c);
  return c;
}

char32_t TerminalScreen::glyph(int row, int col) const {
  uint32_t ch = cell(row, col).chars[0];
  return ch == 0 ? U' ' : static_cast<char32_t>(ch);
}

std::string TerminalScreen::rowText(int row, char outside) const {
  std::string out;
  for (int col = 1; col <= cols_; ++col) {
    char32_t ch = glyph(row, col);
    out.push_back(ch >= 32 && ch < 127 ? static_cast<char>(ch) : outside);
  }
  return out;
}

std::string TerminalScreen::rowUtf8(int row) const {
  std::string out;
  for (int col = 1; col <= cols_; ++col) platform::appendUtf8(out, glyph(row, col));
  return out;
}

bool TerminalScreen::shows(int row, std::string_view text) const {
  return rowUtf8(row).find(text) != std::string::npos;
}

bool TerminalScreen::anywhere(std::string_view text) const {
  for (int row = 1; row <= rows_; ++row) {
    if (shows(row, text)) return true;
  }
  return false;
}

bool TerminalScreen::blank(int rows) const {
  for (int row = 1; row <= rows; ++row) {
    if (rowUtf8(row).find_first_not_of(' ') != std::string::npos) return false;
  }
  return true;
}

int TerminalScreen::cursorRow() const {
  VTermPos pos{};
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
  return pos.row + 1;
}

int TerminalScreen::cursorCol() const {
  VTermPos pos{};
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
  return pos.col + 1;
}

int TerminalScreen::penAttribute() const {
  VTermState* state = vterm_obtain_state(vt_);
  VTermValue fg{}, bg{}, bold{}, blink{};
  vterm_state_get_penattr(state, VTERM_ATTR_FOREGROUND, &fg);
  vterm_state_get_penattr(state, VTERM_ATTR_BACKGROUND, &bg);
  vterm_state_get_penattr(state, VTERM_ATTR_BOLD, &bold);
  vterm_state_get_penattr(state, VTERM_ATTR_BLINK, &blink);
  bool fg_stated = VTERM_COLOR_IS_INDEXED(&fg.color) && !VTERM_COLOR_IS_DEFAULT_FG(&fg.color);
  bool bg_stated = VTERM_COLOR_IS_INDEXED(&bg.color) && !VTERM_COLOR_IS_DEFAULT_BG(&bg.color);
  if (!fg_stated && !bg_stated && !bold.boolean && !blink.boolean) {
    return platform::TerminalView::kPenDefault;
  }
  if (!fg_stated || !bg_stated) return platform::TerminalView::kPenUnknown;
  return pcFromAnsi(fg.color.indexed.idx & 7) | (bold.boolean ? 0x08 : 0) |
         (pcFromAnsi(bg.color.indexed.idx & 7) << 4) | (blink.boolean ? 0x80 : 0);
}

bool TerminalScreen::isAnsi(const VTermColor& color, int index) {
  return VTERM_COLOR_IS_INDEXED(&color) && color.indexed.idx == index;
}

int TerminalScreen::pcForeground(int row, int col) const {
  VTermScreenCell c = cell(row, col);
  return pcColorOf(c.fg, true, c.attrs.bold != 0);
}

int TerminalScreen::pcBackground(int row, int col) const {
  return pcColorOf(cell(row, col).bg, false, false);
}

std::string TerminalScreen::describe(int row, int col) const {
  VTermScreenCell c = cell(row, col);
  bool blank_cell = c.chars[0] == 0 || c.chars[0] == ' ';
  std::string out = std::to_string(blank_cell ? 32 : c.chars[0]) + "/" + colorName(c.bg);
  if (!blank_cell) {
    out += "/" + colorName(c.fg) + (c.attrs.bold ? "b" : "") + (c.attrs.blink ? "k" : "");
  }
  return out;
}

std::string TerminalScreen::describeRow(int row) const {
  std::string out;
  for (int col = 1; col <= cols_; ++col) out += describe(row, col) + " ";
  return out;
}

std::vector<VTermScreenCell> TerminalScreen::snapshot() const {
  std::vector<VTermScreenCell> cells;
  for (int r = 1; r <= rows_; ++r) {
    for (int c = 1; c <= cols_; ++c) cells.push_back(cell(r, c));
  }
  return cells;
}

std::vector<TerminalScreen::RowChanges> TerminalScreen::feedRowChanges(std::string_view bytes,
                                                                       Encoding encoding) {
  std::vector<RowChanges> changes(static_cast<size_t>(rows_));
  std::vector<VTermScreenCell> shown = snapshot();
  for (size_t i = 0; i < bytes.size(); ++i) {
    feed(bytes.substr(i, 1), encoding);
    for (int r = 1; r <= rows_; ++r) {
      for (int c = 1; c <= cols_; ++c) {
        VTermScreenCell now = cell(r, c);
        VTermScreenCell& was = shown[static_cast<size_t>((r - 1) * cols_ + (c - 1))];
        if (sameCell(was, now)) continue;
        was = now;
        RowChanges& row = changes[static_cast<size_t>(r - 1)];
        if (row.first == 0) row.first = i + 1;
        bool glyph = now.chars[0] != 0 && now.chars[0] != ' ';
        if (row.first_glyph == 0 && glyph) row.first_glyph = i + 1;
        row.final = i + 1;
      }
    }
  }
  return changes;
}

std::string TerminalScreen::diff(const Screen& model, Encoding encoding,
                                 const std::vector<VTermScreenCell>& before, int rows_sent,
                                 bool height_assumed, int max_reports) const {
  std::ostringstream out;
  int reports = 0;
  // Where every row sent but the last was written whole, the program owns the screen: the last
  // row's cells it never wrote may have been erased with the rest.
  int last_row = std::min(rows_sent, rows_);
  bool owned = true;
  for (int r = 1; r < last_row && owned; ++r)
    for (int c = 1; c <= std::min(cols_, Screen::kColumns) && owned; ++c)
      owned = model.at(c, r).written;
  for (int r = 1; r <= rows_; ++r) {
    for (int c = 1; c <= cols_; ++c) {
      VTermScreenCell now = cell(r, c);
      const VTermScreenCell& was = before[static_cast<size_t>((r - 1) * cols_ + (c - 1))];
      std::string why;
      if (c > Screen::kColumns || r > Screen::kRows) {
        if (!sameCell(was, now) && !clearedCell(now)) why = "drawn outside the screen";
      } else {
        const Cell& m = model.at(c, r);
        if (!m.written || r > rows_sent) {
          bool erased = owned && r == last_row && (now.chars[0] == 0 || now.chars[0] == ' ');
          if (!sameCell(was, now) && !erased) why = "a cell that is not to be sent changed";
        } else {
          bool bottom = r == rows_ || (height_assumed && r >= platform::kSharedLastRows);
          why = cellDiff(m, now, encoding, !(bottom && c == cols_));
        }
      }
      if (why.empty()) continue;
      if (reports++ < max_reports) out << "row " << r << " col " << c << ": " << why << "\n";
    }
  }
  if (reports > max_reports) out << "... " << reports << " cells differ\n";
  return out.str();
}

bool TerminalScreen::sameCell(const VTermScreenCell& a, const VTermScreenCell& b) {
  return a.chars[0] == b.chars[0] && sameColor(a.fg, b.fg) && sameColor(a.bg, b.bg) &&
         a.attrs.bold == b.attrs.bold && a.attrs.blink == b.attrs.blink;
}

bool TerminalScreen::clearedCell(const VTermScreenCell& c) {
  return (c.chars[0] == 0 || c.chars[0] == ' ') && VTERM_COLOR_IS_DEFAULT_BG(&c.bg);
}

}  // namespace hue_test_support
