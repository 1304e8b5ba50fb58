#include "tests/support/baseline_renderer.h"

#include <algorithm>

#include "platform/cp437.h"

namespace hue_test_support {

using platform::appendUtf8;
using platform::bgOf;
using platform::blankGlyph;
using platform::blinkOf;
using platform::boldOf;
using platform::Cell;
using platform::cp437Printable;
using platform::cp437ToUnicode;
using platform::Encoding;
using platform::fgOf;
using platform::inRowSet;
using platform::kAnsiColor;
using platform::kSharedLastRows;
using platform::looksSame;
using platform::RenderOptions;
using platform::Screen;
using platform::TerminalView;

namespace {

constexpr int kCols = Screen::kColumns;
constexpr int kRows = Screen::kRows;

void appendNumber(std::string& out, int n) {
  out += std::to_string(n);
}

// The SGR sequence that changes the pen to attr (empty when it already is attr).
std::string sgr(int pen, int attr) {
  if (pen == attr) return {};
  std::string params;
  auto add = [&](int n) {
    if (!params.empty()) params.push_back(';');
    appendNumber(params, n);
  };
  bool known = pen >= 0;
  bool reset = pen == TerminalView::kPenUnknown ||
               (known && ((boldOf(pen) && !boldOf(attr)) || (blinkOf(pen) && !blinkOf(attr))));
  if (reset) add(0);
  bool full = reset || !known;  // from a reset or the terminal's own colors: say everything
  if (boldOf(attr) && (full || !boldOf(pen))) add(1);
  if (blinkOf(attr) && (full || !blinkOf(pen))) add(5);
  if (full || fgOf(pen) != fgOf(attr)) add(30 + kAnsiColor[fgOf(attr)]);
  if (full || bgOf(pen) != bgOf(attr)) add(40 + kAnsiColor[bgOf(attr)]);
  return "\x1b[" + params + "m";
}

// The cost of a move that cannot be made without a relative cursor sequence: more than any
// CUP, so that it is never chosen.
const std::string kNoMove(64, '\0');

std::string cup(int col, int row) {
  std::string s = "\x1b[";
  if (row != 1 || col != 1) appendNumber(s, row);
  if (col != 1) {
    s.push_back(';');
    appendNumber(s, col);
  }
  s.push_back('H');
  return s;
}

class FrameWriter {
 public:
  FrameWriter(const Screen& model, TerminalView& view, const RenderOptions& options,
              std::string& out)
      : model_(model), v_(view), opt_(options), out_(out) {}

  int rows() const { return std::clamp(opt_.height, 1, kRows); }
  int cols() const { return std::clamp(opt_.width, 1, kCols); }

  bool needs(int c, int r) const {
    if (c > cols()) return false;  // beyond a narrow terminal's right edge: never sent
    const Cell& m = model_.at(c, r);
    return m.written && !looksSame(v_.at(c, r), m);
  }

  // The terminal's last column is the model's (or lies before it): an erase from there reaches
  // no further than the model.
  bool lastColumn(int c) const { return c == cols() && opt_.width <= kCols; }

  // While the height is assumed, a row that may share the terminal's last row with others.
  bool sharesLastRow(int r) const { return !opt_.height_known && r >= kSharedLastRows; }

  bool rowNeeds(int r, int from = 1) const {
    for (int c = from; c <= cols(); ++c)
      if (needs(c, r)) return true;
    return false;
  }

  void glyph(uint8_t ch) {
    if (opt_.encoding == Encoding::kUtf8) {
      appendUtf8(out_, cp437ToUnicode(ch));
    } else {
      out_.push_back(static_cast<char>(cp437Printable(ch)));
    }
  }

  size_t glyphLength(uint8_t ch) const {
    if (opt_.encoding != Encoding::kUtf8) return 1;
    char32_t cp = cp437ToUnicode(ch);
    return cp < 0x80 ? 1 : cp < 0x800 ? 2 : 3;
  }

  // The pen to draw a model cell in: its own attribute, or for a blank glyph the present pen
  // with only the background changed, when that costs less.
  int penFor(const Cell& m) const {
    if (!blankGlyph(m.ch) || v_.pen < 0) return m.attr;
    int keep = (v_.pen & 0x8F) | (m.attr & 0x70);
    return sgr(v_.pen, keep).size() < sgr(v_.pen, m.attr).size() ? keep : m.attr;
  }

  void setPen(int attr) {
    std::string s = sgr(v_.pen, attr);
    if (s.empty()) return;
    out_ += s;
    v_.pen = attr;
    v_.modes_touched = true;
  }

  // Whether cells from..to-1 of a row can be written again in the present pen without any
  // visible change (a cheap way of moving the cursor right).
  bool rewritable(int from, int to, int r, size_t& cost) const {
    cost = 0;
    if (v_.pen < 0) return false;
    for (int c = from; c < to; ++c) {
      const Cell& m = model_.at(c, r);
      if (!m.written || !looksSame(v_.at(c, r), m)) return false;
      if (!looksSame(Cell{m.ch, static_cast<uint8_t>(v_.pen), true}, m)) return false;
      cost += glyphLength(m.ch);
    }
    return true;
  }

  // The cheapest horizontal move within row r from column from to column to without a cursor
  // sequence other than CUP (BBS terminals read the relative moves in their own ways): a
  // rewrite of the cells in between, backspaces, or a carriage return; kNoMove when none
  // will do. write == true means rewriting the cells in between.
  std::string horizontal(int from, int to, int r, bool& rewrite) const {
    rewrite = false;
    if (from == to) return {};
    if (to > from) {
      size_t cost;
      if (rewritable(from, to, r, cost)) {
        rewrite = true;
        return std::string(cost, '\0');  // a placeholder of the right length
      }
      return kNoMove;
    }
    std::string best(static_cast<size_t>(from - to), '\b');
    bool cr_rewrite;
    std::string after_cr = horizontal(1, to, r, cr_rewrite);
    if (after_cr != kNoMove && !cr_rewrite && 1 + after_cr.size() < best.size()) {
      best = "\r" + after_cr;
    }
    return best;
  }

  void moveTo(int c, int r) {
    if (v_.col == c && v_.row == r) return;
    std::string best = cup(c, r);
    enum { kAbsolute, kRelative, kRelativeRewrite, kCrRewrite } how = kAbsolute;
    std::string vertical;
    if (v_.cursorKnown()) {
      int dr = r - v_.row;
      if (dr > 0) {
        // Only into a row the terminal is known to have: below its last a line feed scrolls.
        vertical = opt_.line_feed_moves_down && opt_.height_known ? std::string(dr, '\n') : kNoMove;
      } else if (dr < 0) {
        vertical = kNoMove;
      }
      bool rewrite;
      std::string h = horizontal(v_.col, c, r, rewrite);
      if (vertical.size() + h.size() < best.size()) {
        best = vertical + h;
        how = rewrite ? kRelativeRewrite : kRelative;
      }
      if (c > 1) {
        // A carriage return and then a rewrite of the cells from column 1.
        size_t cost;
        if (rewritable(1, c, r, cost) && vertical.size() + 1 + cost < best.size()) {
          best = vertical + "\r";
          how = kCrRewrite;
        }
      }
    }
    switch (how) {
      case kAbsolute:
      case kRelative:
        out_ += best;
        break;
      case kRelativeRewrite:
        out_ += vertical;
        rewriteCells(v_.col, c, r);
        break;
      case kCrRewrite:
        out_ += vertical;
        out_ += '\r';
        rewriteCells(1, c, r);
        break;
    }
    v_.col = c;
    v_.row = r;
  }

  void rewriteCells(int from, int to, int r) {
    for (int col = from; col < to; ++col) {
      uint8_t ch = model_.at(col, r).ch;
      glyph(ch);
      v_.at(col, r) = Cell{ch, static_cast<uint8_t>(v_.pen), true};
    }
  }

  void put(int c, int r) {
    const Cell& m = model_.at(c, r);
    glyph(m.ch);
    v_.at(c, r) = Cell{m.ch, static_cast<uint8_t>(v_.pen), true};
    // After the terminal's last column the cursor's place differs between terminals.
    if (c == cols()) {
      v_.col = v_.row = 0;
    } else {
      v_.col = c + 1;
    }
  }

  void markErased(int c, int r) { v_.at(c, r) = Cell{' ', static_cast<uint8_t>(v_.pen), true}; }

  // EL from column c: every cell from c to the end of the row becomes a blank in the pen's
  // background. Only used where all those cells were written.
  void eraseLine(int c, int r) {
    moveTo(c, r);
    setPen(penFor(model_.at(c, r)));
    out_ += "\x1b[K";
    for (int col = c; col <= kCols; ++col) markErased(col, r);
  }

  // ED from column 1 of row r to the end of the screen.
  void eraseDown(int r, int bg) {
    moveTo(1, r);
    setPen(v_.pen >= 0 ? ((v_.pen & 0x8F) | (bg << 4)) : (0x07 | (bg << 4)));
    out_ += "\x1b[J";
    for (int row = r; row <= rows(); ++row)
      for (int col = 1; col <= kCols; ++col) markErased(col, row);
  }

  void drawRow(int r, int erase_at) {
    for (int c = 1; c <= cols(); ++c) {
      if (c == erase_at) eraseLine(c, r);
      if (!needs(c, r)) continue;
      if (lastColumn(c) && model_.at(c, r).ch == ' ') {
        eraseLine(c, r);  // a character there may wrap or scroll
        continue;
      }
      int pen = penFor(model_.at(c, r));
      moveTo(c, r);
      setPen(pen);
      put(c, r);
    }
  }

  // Columns where an erase to the end of the row may pay: the start of each run of blank
  // cells, from where on every cell of the row up to the terminal's right edge was written and
  // something changes.
  std::vector<int> eraseCandidates(int r) const {
    std::vector<int> found;
    if (opt_.width > kCols) return found;  // an erase would reach past column 80
    int last_change = 0;
    for (int c = cols(); c >= 1 && last_change == 0; --c)
      if (needs(c, r)) last_change = c;
    int tail = cols() + 1;
    while (tail > 1 && model_.at(tail - 1, r).written) --tail;
    int blanks_after = 0;  // changed blanks from column c to the end of the row
    std::array<int, kCols + 2> changed_blanks{};
    for (int c = cols(); c >= 1; --c) {
      const Cell& m = model_.at(c, r);
      if (m.ch == ' ' && needs(c, r)) ++blanks_after;
      changed_blanks[c] = blanks_after;
    }
    for (int c = tail; c <= last_change && found.size() < 8; ++c) {
      const Cell& m = model_.at(c, r);
      if (m.ch != ' ' || changed_blanks[c] < 3) continue;
      if (c > tail) {
        const Cell& before = model_.at(c - 1, r);
        if (before.ch == ' ' && bgOf(before.attr) == bgOf(m.attr)) continue;
      }
      found.push_back(c);
    }
    return found;
  }

  // Draws one row the cheapest of the ways tried: plainly, or with an erase to its end.
  void row(int r) {
    if (!rowNeeds(r)) return;
    // Another row may have been drawn over this one on the terminal's last row.
    if (sharesLastRow(r))
      for (int c = 1; c <= kCols; ++c) v_.at(c, r) = Cell{};
    drawRowCheapest(r);
  }

 private:
  void drawRowCheapest(int r) {
    std::vector<int> candidates = eraseCandidates(r);
    if (candidates.empty()) {
      drawRow(r, 0);
      return;
    }
    struct Saved {
      std::array<Cell, kCols> cells;
      int pen, col, row;
      bool touched;
    };
    auto save = [&] {
      Saved s{};
      for (int c = 1; c <= kCols; ++c) s.cells[c - 1] = v_.at(c, r);
      s.pen = v_.pen, s.col = v_.col, s.row = v_.row, s.touched = v_.modes_touched;
      return s;
    };
    auto load = [&](const Saved& s) {
      for (int c = 1; c <= kCols; ++c) v_.at(c, r) = s.cells[c - 1];
      v_.pen = s.pen, v_.col = s.col, v_.row = s.row, v_.modes_touched = s.touched;
    };
    const Saved start = save();
    const size_t start_len = out_.size();
    drawRow(r, 0);
    std::string best = out_.substr(start_len);
    Saved best_state = save();
    for (int at : candidates) {
      load(start);
      out_.resize(start_len);
      drawRow(r, at);
      if (out_.size() - start_len < best.size()) {
        best = out_.substr(start_len);
        best_state = save();
      }
    }
    out_.resize(start_len);
    out_ += best;
    load(best_state);
  }

  const Screen& model_;
  TerminalView& v_;
  const RenderOptions& opt_;
  std::string& out_;
};

// The first row from which every cell sent down to the last row sent was written, or 0.
int fullyWrittenFrom(const Screen& model, int rows, int cols) {
  int from = 0;
  for (int r = rows; r >= 1; --r) {
    for (int c = 1; c <= cols; ++c)
      if (!model.at(c, r).written) return from;
    from = r;
  }
  return from;
}

// The most common background of the blank cells of rows from..rows.
int commonBlankBackground(const Screen& model, int from, int rows, int cols) {
  int count[8] = {};
  for (int r = from; r <= rows; ++r)
    for (int c = 1; c <= cols; ++c) {
      const Cell& m = model.at(c, r);
      if (m.ch == ' ') ++count[bgOf(m.attr)];
    }
  return static_cast<int>(std::max_element(count, count + 8) - count);
}

// How many blank cells of rows from..rows differ from what the terminal shows: an erase pays
// only when there are a good many.
int blanksToSend(const Screen& model, const TerminalView& view, int from, int rows, int cols) {
  int n = 0;
  for (int r = from; r <= rows; ++r)
    for (int c = 1; c <= cols; ++c) {
      const Cell& m = model.at(c, r);
      if (m.written && m.ch == ' ' && !looksSame(view.at(c, r), m)) ++n;
    }
  return n;
}

void drawFrame(const Screen& model, int cursor_col, int cursor_row, TerminalView& view,
               const RenderOptions& options, std::string& out, int erase_from) {
  FrameWriter w(model, view, options, out);
  if (erase_from > 0) {
    w.eraseDown(erase_from, commonBlankBackground(model, erase_from, w.rows(), w.cols()));
  }
  for (int r = 1; r <= w.rows(); ++r)
    if (inRowSet(options.first_rows, r)) w.row(r);
  for (int r = 1; r <= w.rows(); ++r)
    if (!inRowSet(options.first_rows, r)) w.row(r);
  if (cursor_row >= 1 && cursor_row <= w.rows() && cursor_col >= 1 && cursor_col <= w.cols()) {
    w.moveTo(cursor_col, cursor_row);
  }
}

// A terminal larger than the screen is cleared whole at a full paint (nothing known of what it
// shows, every cell of the working rows 1 to 24 written; row 25 may be a status line that
// leaves its last cell alone), so that nothing stale is left outside the 80x25 area.
bool clearsWholeTerminal(const Screen& model, const TerminalView& view,
                         const RenderOptions& options) {
  if (options.height <= kRows && options.width <= kCols) return false;
  for (const Cell& shown : view.cells)
    if (shown.written) return false;
  return fullyWrittenFrom(model, std::min(options.height, kRows - 1),
                          std::min(options.width, kCols)) == 1;
}

// ED 2 in the terminal's own colors. Some terminals also move the cursor home: its place is
// taken as unknown.
void clearWhole(TerminalView& view, std::string& out) {
  if (view.pen != TerminalView::kPenDefault) out += "\x1b[0m";
  out += "\x1b[2J";
  view.cells.fill(Cell{' ', 0x07, true});
  view.pen = TerminalView::kPenDefault;
  view.col = view.row = 0;
  view.modes_touched = true;
}

}  // namespace

void baselineFrame(const Screen& model, int cursor_col, int cursor_row, TerminalView& view,
                   const RenderOptions& options, std::string& out) {
  TerminalView start = view;
  std::string clear;
  if (clearsWholeTerminal(model, view, options)) clearWhole(start, clear);

  TerminalView plain = start;
  std::string bytes;
  drawFrame(model, cursor_col, cursor_row, plain, options, bytes, 0);

  // Erasing the whole lower part of the screen first pays when most of it is to be blanked.
  int rows = std::clamp(options.height, 1, kRows);
  int cols = std::clamp(options.width, 1, kCols);
  // (Not on a larger terminal: the erase would reach outside the 80x25 area.)
  bool fits = options.height <= kRows && options.width <= kCols;
  int from = fits ? fullyWrittenFrom(model, rows, cols) : 0;
  if (from > 0 && !bytes.empty() && blanksToSend(model, start, from, rows, cols) >= 16) {
    TerminalView erased = start;
    std::string erased_bytes;
    drawFrame(model, cursor_col, cursor_row, erased, options, erased_bytes, from);
    if (erased_bytes.size() < bytes.size()) {
      plain = erased;
      bytes.swap(erased_bytes);
    }
  }
  bytes.insert(0, clear);
  if (bytes.empty()) return;
  if (!view.autowrap_off) {
    out += "\x1b[?7l";
    plain.autowrap_off = true;
  }
  plain.modes_touched = true;
  out += bytes;
  view = plain;
}

}  // namespace hue_test_support
