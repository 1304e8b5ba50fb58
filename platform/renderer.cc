#include "platform/renderer.h"

#include <algorithm>
#include <cassert>

#include "platform/ascii.h"
#include "platform/cp437.h"

namespace platform {

namespace {

constexpr int kCols = Screen::kColumns;
constexpr int kRows = Screen::kRows;

int withBackground(int attr, int bg) {
  return (attr & 0x8F) | (bg << 4);
}

int digits(int n) {
  return n >= 100 ? 3 : n >= 10 ? 2 : 1;
}

void appendNumber(std::string& out, int n) {
  out += std::to_string(n);
}

// ---- Colors -----------------------------------------------------------------------------

// What one SGR says on the way from a pen to an attribute. Without a reset it says only what
// changes. A reset (0) comes first when bold or blink must go off (ANSI.SYS-class terminals
// know no other way) or are not known; it means "attributes off" and nothing more, so both
// colors are stated after it: the terminal's own colors are not known.
struct SgrPlan {
  bool reset = false, bold = false, blink = false, fg = false, bg = false;

  int length() const {
    int params = reset + bold + blink + fg + bg;
    if (params == 0) return 0;
    int chars = reset + bold + blink + 2 * fg + 2 * bg;
    return 2 + chars + (params - 1) + 1;  // ESC [ params m
  }
};

SgrPlan planSgr(int pen, int attr) {
  SgrPlan p;
  if (pen == attr) return p;
  bool known = pen >= 0;
  bool pen_bold = known && boldOf(pen), pen_blink = known && blinkOf(pen);
  bool must_reset;
  if (known || pen == TerminalView::kPenDefault) {
    must_reset = (pen_bold && !boldOf(attr)) || (pen_blink && !blinkOf(attr));
  } else {
    must_reset = !(boldOf(attr) && blinkOf(attr));  // only saying both on makes them known
  }
  if (must_reset) {
    p.reset = p.fg = p.bg = true;
    p.bold = boldOf(attr);
    p.blink = blinkOf(attr);
    return p;
  }
  p.bold = boldOf(attr) && !pen_bold;
  p.blink = blinkOf(attr) && !pen_blink;
  p.fg = !known || fgOf(pen) != fgOf(attr);
  p.bg = !known || bgOf(pen) != bgOf(attr);
  return p;
}

// The length of the SGR from each pen (the two states below 0 included) to each attribute.
class SgrLengths {
 public:
  SgrLengths() {
    for (int pen = -2; pen < 256; ++pen)
      for (int attr = 0; attr < 256; ++attr)
        lengths_[index(pen, attr)] = static_cast<uint8_t>(planSgr(pen, attr).length());
  }
  int operator()(int pen, int attr) const { return lengths_[index(pen, attr)]; }

 private:
  static size_t index(int pen, int attr) { return static_cast<size_t>((pen + 2) * 256 + attr); }
  std::array<uint8_t, 258 * 256> lengths_{};
};

const SgrLengths& sgrLength() {
  static const SgrLengths lengths;
  return lengths;
}

// The longest SGR there is: ESC[0;1;5;3x;4xm.
constexpr int kLongestSgr = 14;

void appendSgr(std::string& out, int pen, int attr) {
  SgrPlan p = planSgr(pen, attr);
  if (p.length() == 0) return;
  out += "\x1b[";
  bool first = true;
  auto add = [&](int n) {
    if (!first) out.push_back(';');
    first = false;
    appendNumber(out, n);
  };
  if (p.reset) add(0);
  if (p.bold) add(1);
  if (p.blink) add(5);
  if (p.fg) add(30 + kAnsiColor[fgOf(attr)]);
  if (p.bg) add(40 + kAnsiColor[bgOf(attr)]);
  out.push_back('m');
}

// ---- Cursor moves -----------------------------------------------------------------------

int cupLength(int col, int row) {
  if (row == 1 && col == 1) return 3;    // ESC[H
  if (col == 1) return 3 + digits(row);  // ESC[rH
  return 4 + digits(row) + digits(col);  // ESC[r;cH
}

void appendCup(std::string& out, int col, int row) {
  out += "\x1b[";
  if (row != 1 || col != 1) appendNumber(out, row);
  if (col != 1) {
    out.push_back(';');
    appendNumber(out, col);
  }
  out.push_back('H');
}

// CUF, CUB and CUD by n: ESC[C for one, ESC[nC for more.
int relativeLength(int n) {
  return n == 1 ? 3 : 3 + digits(n);
}

void appendRelative(std::string& out, int n, char final) {
  out += "\x1b[";
  if (n != 1) appendNumber(out, n);
  out.push_back(final);
}

// The longest CUP there is: ESC[25;80H.
constexpr int kLongestMove = 8;

// One way from a cursor place to another: CUP, or a move down (line feeds or CUD) followed by
// one along the row (CUF, CUB, backspaces, a carriage return and CUF after it).
struct Move {
  enum Down : uint8_t { kNoDown, kLineFeeds, kCud };
  enum Along : uint8_t { kStay, kCuf, kCub, kBackspaces, kReturn, kReturnCuf };
  bool absolute = true;
  Down down = kNoDown;
  Along along = kStay;
  int length = 0;
};

// What may move the cursor down: line feeds only into a row the terminal is known to have
// (below its last one a line feed scrolls); CUD only while the height was learned, since
// while it is assumed every row is placed by CUP, as a terminal shorter than the size in force
// puts it on its last row.
struct DownMoves {
  bool line_feeds = false;
  bool cud = false;
};

Move bestMove(int from_col, int from_row, int to_col, int to_row, DownMoves downs) {
  Move m;
  if (from_col > 0 && from_col == to_col && from_row == to_row) {
    m.absolute = false;
    return m;
  }
  m.length = cupLength(to_col, to_row);
  if (from_col <= 0 || to_row < from_row) return m;
  Move rel;
  rel.absolute = false;
  int down_length = 0;
  if (int dr = to_row - from_row; dr > 0) {
    down_length = kLongestMove + 1;
    if (downs.line_feeds && dr < down_length) rel.down = Move::kLineFeeds, down_length = dr;
    if (downs.cud && relativeLength(dr) < down_length) {
      rel.down = Move::kCud;
      down_length = relativeLength(dr);
    }
    if (rel.down == Move::kNoDown) return m;
  }
  int along_length = 0;
  if (int dc = to_col - from_col; dc > 0) {
    rel.along = Move::kCuf, along_length = relativeLength(dc);
  } else if (dc < 0) {
    rel.along = Move::kBackspaces, along_length = -dc;
    if (relativeLength(-dc) < along_length)
      rel.along = Move::kCub, along_length = relativeLength(-dc);
  }
  if (to_col == 1 && 1 < along_length) rel.along = Move::kReturn, along_length = 1;
  if (to_col > 1 && to_col != from_col && 1 + relativeLength(to_col - 1) < along_length) {
    rel.along = Move::kReturnCuf, along_length = 1 + relativeLength(to_col - 1);
  }
  rel.length = down_length + along_length;
  return rel.length < m.length ? rel : m;
}

void appendMove(std::string& out, const Move& m, int from_col, int from_row, int to_col,
                int to_row) {
  if (m.absolute) {
    appendCup(out, to_col, to_row);
    return;
  }
  int dr = to_row - from_row;
  if (m.down == Move::kLineFeeds) out.append(static_cast<size_t>(dr), '\n');
  if (m.down == Move::kCud) appendRelative(out, dr, 'B');
  switch (m.along) {
    case Move::kStay:
      break;
    case Move::kCuf:
      appendRelative(out, to_col - from_col, 'C');
      break;
    case Move::kCub:
      appendRelative(out, from_col - to_col, 'D');
      break;
    case Move::kBackspaces:
      out.append(static_cast<size_t>(from_col - to_col), '\b');
      break;
    case Move::kReturn:
      out.push_back('\r');
      break;
    case Move::kReturnCuf:
      out.push_back('\r');
      appendRelative(out, to_col - 1, 'C');
      break;
  }
}

// ---- The frame ----------------------------------------------------------------------------

// The terminal's size and rules as the frame sees them.
struct Frame {
  const Screen& model;
  const RenderOptions& opt;

  int rows() const { return std::clamp(opt.height, 1, kRows); }
  int cols() const { return std::clamp(opt.width, 1, kCols); }
  // The terminal is no larger than the model: an erase reaches no cell outside it.
  bool fits() const { return opt.height <= kRows && opt.width <= kCols; }
  // An erase to the end of a row stops at column 80 or before.
  bool lineEraseFits() const { return opt.width <= kCols; }
  // The terminal's last column is the model's (or lies before it).
  bool lastColumn(int c) const { return c == cols() && opt.width <= kCols; }
  // The row may be the terminal's bottom one: the height learned and this its last row, or
  // while the height is assumed one of those that may share a shorter terminal's last row.
  bool bottomRow(int r) const {
    return opt.height_known ? opt.height <= kRows && r == opt.height : r >= kSharedLastRows;
  }
  // The last cell of the bottom row is never written: a terminal that ignores the autowrap
  // mode scrolls there. What the model holds there shows by its background alone (an EL).
  bool lastCell(int c, int r) const { return lastColumn(c) && bottomRow(r); }
  // While the height is assumed, a row that may share the terminal's last row with others.
  bool sharesLastRow(int r) const { return !opt.height_known && r >= kSharedLastRows; }
  DownMoves downs() const {
    return {opt.line_feed_moves_down && opt.height_known, opt.height_known};
  }

  // Whether a model cell must be sent to a terminal that shows `shown` there.
  bool needs(const Cell& shown, int c, int r) const {
    if (c > cols()) return false;  // beyond a narrow terminal's right edge: never sent
    const Cell& m = model.at(c, r);
    if (!m.written || looksSame(shown, m)) return false;
    return !(lastCell(c, r) && shown.written && blankGlyph(shown.ch) &&
             bgOf(shown.attr) == bgOf(m.attr));
  }
  bool rowNeeds(const TerminalView& v, int r) const {
    for (int c = 1; c <= cols(); ++c)
      if (needs(v.at(c, r), c, r)) return true;
    return false;
  }
  // Every cell of rows from..last, columns 1..cols(), was written.
  bool writtenWhole(int from, int last) const {
    for (int r = from; r <= last; ++r)
      for (int c = 1; c <= cols(); ++c)
        if (!model.at(c, r).written) return false;
    return true;
  }
  size_t glyphLength(uint8_t ch) const {
    if (opt.encoding != Encoding::kUtf8) return 1;
    char32_t cp = cp437ToUnicode(ch);
    return cp < 0x80 ? 1 : cp < 0x800 ? 2 : 3;
  }
};

// One step of the search for the shortest frame, and the state after it.
struct Node {
  enum Step : uint8_t {
    kBegin,      // the terminal as it is
    kClear,      // SGR, then ED 2: the whole screen blank in the pen's background
    kEraseDown,  // a move to column 1 of a row, SGR, then ED: from there to the end
    kEnter,      // a move into the row to draw next
    kWrite,      // SGR, then the cell at `at`
    kJump,       // a move along the row to `at`
    kEraseLine,  // SGR, then EL at `at`
    kPlace,      // the cursor to where the model has it
  };
  int cost = 0;
  int prev = -1;
  int16_t pen = TerminalView::kPenUnknown;
  int8_t col = 0, row = 0;  // the cursor afterwards; col 0 when its place is not known
  int8_t at = 0;            // the column or row the step acted on
  int8_t erased = -1;       // the row's last EL (its slot in the row's facts), or -1 for none
  Step step = kBegin;
};

// The search: rows in their order, each row from left to right, and over each row's cells a
// dynamic programme whose state is the cursor's column, the pen and the background of the
// row's last EL (which decides what the cells right of the cursor show). Between rows the
// states carry over with their cursor and pen, so the frame as a whole is the cheapest of all
// it considers. Each cell that needs sending is written, or blanked by an EL that reaches it;
// each cell is reached by writing the cells before it, or by the shortest cursor move; each
// pen change is the shortest SGR, to the cell's own attribute or, for a blank, to one that
// keeps the pen's other parts or is the next cell's.
class FrameSearch {
 public:
  FrameSearch(const Frame& frame, int cursor_col, int cursor_row)
      : f_(frame), cursor_col_(cursor_col), cursor_row_(cursor_row) {
    for (int r = 1; r <= f_.rows(); ++r)
      if (inRowSet(f_.opt.first_rows, r)) order_.push_back(r);
    for (int r = 1; r <= f_.rows(); ++r)
      if (!inRowSet(f_.opt.first_rows, r)) order_.push_back(r);
  }

  std::vector<Node>& nodes() { return nodes_; }
  int addNode(const Node& n) {
    nodes_.push_back(n);
    return static_cast<int>(nodes_.size() - 1);
  }

  // The last node of the cheapest frame from the begin nodes given, over the terminal showing
  // `shown`; -1 when every frame costs `bound` or more.
  int run(const TerminalView& shown, std::vector<int> states, int bound) {
    for (int r : order_) {
      if (!f_.rowNeeds(shown, r)) continue;
      states = drawRow(shown, r, states);
      int least = bound;
      for (int i : states) least = std::min(least, nodes_[static_cast<size_t>(i)].cost);
      if (least >= bound) return -1;
    }
    int best = -1;
    bool place = cursor_row_ >= 1 && cursor_row_ <= f_.rows() && cursor_col_ >= 1 &&
                 cursor_col_ <= f_.cols();
    for (int i : states) {
      Node n = nodes_[static_cast<size_t>(i)];
      if (place) {
        int length = bestMove(n.col, n.row, cursor_col_, cursor_row_, f_.downs()).length;
        if (length > 0) {
          n.prev = i;
          n.cost += length;
          n.col = static_cast<int8_t>(cursor_col_), n.row = static_cast<int8_t>(cursor_row_);
          n.step = Node::kPlace;
          if (n.cost >= bound) continue;
          i = addNode(n);
        }
      }
      const Node& last = nodes_[static_cast<size_t>(i)];
      if (last.cost < bound && (best < 0 || last.cost < nodes_[static_cast<size_t>(best)].cost)) {
        best = i;
      }
    }
    return best;
  }

 private:
  // What one row offers the search: where an EL may stand, which cells may be written, and for
  // each EL background (slot 0: none) which cells need sending.
  struct RowFacts {
    int slots[9] = {};    // slot -> background + 1 (slot 0 has 0: no EL)
    int slot_of[8] = {};  // background -> slot, 0 when no EL of that background may stand
    int slot_count = 1;
    std::array<std::array<bool, kCols + 2>, 9> need{};
    std::array<std::array<int8_t, kCols + 2>, 9> next_need{};  // first needing column >= c
    std::array<int, 9> last_need{};
    std::array<bool, kCols + 2> may_erase{}, may_write{};
    // The first column >= c that starts a run of blanks of one background where an EL may
    // stand (cols + 1 for none): a move there and an EL may beat a move to the next cell to
    // send.
    std::array<int8_t, kCols + 2> next_run{};
    std::array<int16_t, kCols + 2> preset{};  // the next non-blank's attribute to draw, or -1
    std::array<uint8_t, kCols + 2> glyph_length{};
  };

  void study(const TerminalView& shown, int r, RowFacts& facts) const {
    const int cols = f_.cols();
    bool forgotten = f_.sharesLastRow(r);  // drawn whole: another row may stand there
    bool written_from = f_.lineEraseFits();
    facts.may_erase.fill(false);
    for (int c = cols; c >= 1; --c) {
      const Cell& m = f_.model.at(c, r);
      written_from = written_from && m.written;
      facts.may_erase[static_cast<size_t>(c)] = written_from && (m.ch == ' ' || f_.lastCell(c, r));
      facts.may_write[static_cast<size_t>(c)] =
          m.written && !f_.lastCell(c, r) && !(f_.lastColumn(c) && m.ch == ' ');
      facts.glyph_length[static_cast<size_t>(c)] = static_cast<uint8_t>(f_.glyphLength(m.ch));
      if (facts.may_erase[static_cast<size_t>(c)] && facts.slot_of[bgOf(m.attr)] == 0) {
        facts.slot_of[bgOf(m.attr)] = facts.slot_count;
        facts.slots[facts.slot_count++] = bgOf(m.attr) + 1;
      }
    }
    facts.next_run[static_cast<size_t>(cols + 1)] = static_cast<int8_t>(cols + 1);
    for (int c = cols; c >= 1; --c) {
      const Cell& m = f_.model.at(c, r);
      const Cell& before = f_.model.at(c - 1, r);
      bool starts = facts.may_erase[static_cast<size_t>(c)] && m.ch == ' ' &&
                    !(c > 1 && facts.may_erase[static_cast<size_t>(c - 1)] && before.ch == ' ' &&
                      bgOf(before.attr) == bgOf(m.attr));
      facts.next_run[static_cast<size_t>(c)] =
          starts ? static_cast<int8_t>(c) : facts.next_run[static_cast<size_t>(c + 1)];
    }
    for (int s = 0; s < facts.slot_count; ++s) {
      auto& need = facts.need[static_cast<size_t>(s)];
      Cell erased{' ', static_cast<uint8_t>((facts.slots[s] - 1) << 4), true};
      for (int c = 1; c <= cols; ++c) {
        const Cell& was = s > 0 ? erased : forgotten ? Cell{} : shown.at(c, r);
        need[static_cast<size_t>(c)] = f_.needs(was, c, r);
      }
      auto& next = facts.next_need[static_cast<size_t>(s)];
      next[static_cast<size_t>(cols + 1)] = static_cast<int8_t>(cols + 1);
      facts.last_need[static_cast<size_t>(s)] = 0;
      for (int c = cols; c >= 1; --c) {
        next[static_cast<size_t>(c)] = need[static_cast<size_t>(c)]
                                           ? static_cast<int8_t>(c)
                                           : next[static_cast<size_t>(c + 1)];
        if (need[static_cast<size_t>(c)] && facts.last_need[static_cast<size_t>(s)] == 0) {
          facts.last_need[static_cast<size_t>(s)] = c;
        }
      }
    }
    int preset = -1;
    for (int c = cols; c >= 1; --c) {
      facts.preset[static_cast<size_t>(c)] = static_cast<int16_t>(preset);
      const Cell& m = f_.model.at(c, r);
      if (!blankGlyph(m.ch) && facts.need[0][static_cast<size_t>(c)]) preset = m.attr;
    }
  }

  // The pens worth drawing a blank of background bg in, or erasing with, from pen: the
  // pen with only its background changed, the cell's own attribute, the next cell's.
  static int blankPens(int pen, int own, int preset, int bg, int out[3]) {
    int n = 0;
    auto add = [&](int p) {
      for (int i = 0; i < n; ++i)
        if (out[i] == p) return;
      out[n++] = p;
    };
    if (pen >= 0) add(withBackground(pen, bg));
    add(own);
    if (preset >= 0 && bgOf(preset) == bg) add(preset);
    return n;
  }

  // Adds a state to a column's states, unless one with the same pen and EL costs no more.
  void offer(std::vector<int>& bucket, const Node& n) {
    for (int i : bucket) {
      Node& old = nodes_[static_cast<size_t>(i)];
      if (old.pen == n.pen && old.erased == n.erased) {
        if (old.cost > n.cost) old = n;  // not expanded yet: nothing refers to it
        return;
      }
    }
    bucket.push_back(addNode(n));
  }

  // The states after row r from the states before it: into the row, along it column by
  // column, and out of it.
  std::vector<int> drawRow(const TerminalView& shown, int r, const std::vector<int>& before) {
    facts_ = RowFacts{};
    study(shown, r, facts_);
    const int cols = f_.cols();
    for (int c = 1; c <= cols + 1; ++c) buckets_[static_cast<size_t>(c)].clear();
    after_.clear();
    least_left_ = 1 << 30;
    enterRow(r, before);
    for (int x = 1; x <= cols; ++x) stepColumn(x, r);
    for (int i : buckets_[static_cast<size_t>(cols + 1)]) leave(nodes_[static_cast<size_t>(i)]);

    // A state whose cost exceeds the cheapest by a move and an SGR can never catch up.
    std::vector<int> after = std::move(after_);
    int least = 1 << 30;
    for (int i : after) least = std::min(least, nodes_[static_cast<size_t>(i)].cost);
    std::erase_if(after, [&](int i) {
      return nodes_[static_cast<size_t>(i)].cost >= least + kLongestSgr + kLongestMove;
    });
    return after;
  }

  // A state that has left the row, unless one at the same column with the same pen costs no
  // more.
  void leave(const Node& n) {
    least_left_ = std::min(least_left_, n.cost);
    for (int& i : after_) {
      Node& old = nodes_[static_cast<size_t>(i)];
      if (old.col == n.col && old.pen == n.pen) {
        if (old.cost > n.cost) i = addNode(n);
        return;
      }
    }
    after_.push_back(addNode(n));
  }

  // Into the row: at column 1, where the cursor stands, at the first cell to send, or where a
  // run of blanks before it starts.
  void enterRow(int r, const std::vector<int>& before) {
    const RowFacts& facts = facts_;
    const int first = facts.next_need[0][1];
    for (int i : before) {
      const Node from = nodes_[static_cast<size_t>(i)];
      auto enter = [&](int y) {
        Node n = from;
        n.prev = i;
        n.cost += bestMove(from.col, from.row, y, r, f_.downs()).length;
        n.col = static_cast<int8_t>(y), n.row = static_cast<int8_t>(r),
        n.at = static_cast<int8_t>(y);
        n.erased = -1;
        n.step = Node::kEnter;
        offer(buckets_[static_cast<size_t>(y)], n);
      };
      enter(1);
      if (from.col > 1 && from.col < first) enter(from.col);
      for (int y = facts.next_run[2]; y < first; y = facts.next_run[static_cast<size_t>(y + 1)])
        if (y != from.col) enter(y);
      if (first > 1) enter(first);
    }
  }

  // The states at column x of row r: an EL where one may stand, then from each state a write of
  // the cell, a jump over cells that need nothing, or the row left when nothing more needs
  // sending.
  void stepColumn(int x, int r) {
    std::vector<int>& here = buckets_[static_cast<size_t>(x)];
    if (here.empty()) return;
    const RowFacts& facts = facts_;
    const size_t xs = static_cast<size_t>(x);
    if (facts.may_erase[xs]) eraseAt(x, r, here);
    int least[9];
    std::fill(least, least + 9, 1 << 30);
    for (int i : here) {
      const Node& n = nodes_[static_cast<size_t>(i)];
      least[n.erased < 0 ? 0 : n.erased] = std::min(least[n.erased < 0 ? 0 : n.erased], n.cost);
    }
    for (size_t k = 0; k < here.size(); ++k) {
      const Node from = nodes_[static_cast<size_t>(here[k])];
      const int slot = from.erased < 0 ? 0 : from.erased;
      const size_t ss = static_cast<size_t>(slot);
      // Any other pen is one SGR away from the cheapest state's.
      if (from.cost >= least[slot] + kLongestSgr) continue;
      bool done = x > facts.last_need[ss];
      if (done) {
        leave(from);
        // Writing on over cells that show right already may reach a better place for the
        // next move than a move from here: by a move's length at most.
        if (x == f_.cols() || from.cost >= least_left_ + kLongestSgr + kLongestMove) continue;
      }
      if (facts.may_write[xs]) writeAt(x, r, here[k], from);
      if (!done && !facts.need[ss][xs]) jumpFrom(x, r, here[k], from);
    }
  }

  // An EL at column x from each state there, in each pen worth erasing with.
  void eraseAt(int x, int r, std::vector<int>& here) {
    const RowFacts& facts = facts_;
    const size_t xs = static_cast<size_t>(x);
    const Cell& m = f_.model.at(x, r);
    int bg = bgOf(m.attr);
    int8_t slot = static_cast<int8_t>(facts.slot_of[bg]);
    size_t count = here.size();
    for (size_t k = 0; k < count; ++k) {
      const Node from = nodes_[static_cast<size_t>(here[k])];
      if (from.erased == slot) continue;
      int pens[3];
      int n_pens = blankPens(from.pen, m.attr, facts.preset[xs], bg, pens);
      for (int p = 0; p < n_pens; ++p) {
        Node n = from;
        n.prev = here[k];
        n.cost += sgrLength()(from.pen, pens[p]) + 3;
        n.pen = static_cast<int16_t>(pens[p]);
        n.erased = slot;
        n.at = static_cast<int8_t>(x);
        n.step = Node::kEraseLine;
        offer(here, n);
      }
    }
  }

  // The cell at column x written from the state index, in its attribute or, for a blank, in a
  // pen worth drawing it in.
  void writeAt(int x, int r, int index, const Node& from) {
    const RowFacts& facts = facts_;
    const size_t xs = static_cast<size_t>(x);
    const Cell& m = f_.model.at(x, r);
    int pens[3];
    int n_pens = 1;
    pens[0] = m.attr;
    if (blankGlyph(m.ch))
      n_pens = blankPens(from.pen, m.attr, facts.preset[xs], bgOf(m.attr), pens);
    for (int p = 0; p < n_pens; ++p) {
      Node n = from;
      n.prev = index;
      n.cost += sgrLength()(from.pen, pens[p]) + facts.glyph_length[xs];
      n.pen = static_cast<int16_t>(pens[p]);
      n.at = static_cast<int8_t>(x);
      n.step = Node::kWrite;
      if (x == f_.cols()) {
        n.col = 0;  // after the last column the cursor's place differs between terminals
        leave(n);
      } else {
        n.col = static_cast<int8_t>(x + 1);
        offer(buckets_[xs + 1], n);
      }
    }
  }

  // From the state index at column x, which needs nothing, a move on to the next cell to send
  // or to where a run of blanks before it starts.
  void jumpFrom(int x, int r, int index, const Node& from) {
    const RowFacts& facts = facts_;
    const size_t xs = static_cast<size_t>(x);
    const int slot = from.erased < 0 ? 0 : from.erased;
    const int next = facts.next_need[static_cast<size_t>(slot)][xs + 1];
    auto jump = [&](int y) {
      Node n = from;
      n.prev = index;
      n.cost += bestMove(x, r, y, r, f_.downs()).length;
      n.col = static_cast<int8_t>(y), n.at = static_cast<int8_t>(y);
      n.step = Node::kJump;
      offer(buckets_[static_cast<size_t>(y)], n);
    };
    for (int y = facts.next_run[xs + 1]; y < next; y = facts.next_run[static_cast<size_t>(y + 1)])
      jump(y);
    jump(next);
  }

  const Frame& f_;
  int cursor_col_, cursor_row_;
  std::vector<int> order_;
  std::vector<Node> nodes_;
  std::array<std::vector<int>, kCols + 2> buckets_;
  RowFacts facts_;
  // The row being drawn: the states that have left it, and the cheapest of them so far.
  std::vector<int> after_;
  int least_left_ = 1 << 30;
};

// Sends the steps of a frame found by the search and keeps the view up to date with them.
class FrameWriter {
 public:
  FrameWriter(const Frame& frame, TerminalView& view, std::string& out)
      : f_(frame), v_(view), out_(out) {}

  void write(const std::vector<Node>& nodes, int last) {
    std::vector<const Node*> steps;
    for (int i = last; i >= 0; i = nodes[static_cast<size_t>(i)].prev)
      steps.push_back(&nodes[static_cast<size_t>(i)]);
    std::reverse(steps.begin(), steps.end());
    int entered_row = 0;
    for (const Node* n : steps) {
      switch (n->step) {
        case Node::kBegin:
          break;
        case Node::kClear:
          setPen(n->pen);
          out_ += "\x1b[2J";
          erase(1, 1, n->pen);
          v_.col = v_.row = 0;  // some terminals also move the cursor home
          break;
        case Node::kEraseDown:
          moveTo(1, n->at);
          setPen(n->pen);
          out_ += "\x1b[J";
          erase(1, n->at, n->pen);
          break;
        case Node::kEnter:
          if (n->row != entered_row && f_.sharesLastRow(n->row)) {
            for (int c = 1; c <= kCols; ++c) v_.at(c, n->row) = Cell{};
          }
          entered_row = n->row;
          moveTo(n->col, n->row);
          break;
        case Node::kJump:
        case Node::kPlace:
          moveTo(n->col, n->row);
          break;
        case Node::kWrite:
          setPen(n->pen);
          put(n->at, n->row);
          break;
        case Node::kEraseLine:
          setPen(n->pen);
          out_ += "\x1b[K";
          for (int c = n->at; c <= kCols; ++c) blank(c, n->row);
          break;
      }
    }
  }

 private:
  void setPen(int attr) {
    if (v_.pen == attr) return;
    appendSgr(out_, v_.pen, attr);
    v_.pen = attr;
    v_.modes_touched = true;
  }

  void moveTo(int c, int r) {
    Move m = bestMove(v_.col, v_.row, c, r, f_.downs());
    appendMove(out_, m, v_.col, v_.row, c, r);
    v_.col = c;
    v_.row = r;
  }

  void put(int c, int r) {
    const Cell& m = f_.model.at(c, r);
    if (f_.opt.encoding == Encoding::kUtf8) {
      appendUtf8(out_, cp437ToUnicode(m.ch));
    } else {
      out_.push_back(static_cast<char>(cp437Printable(m.ch)));
    }
    v_.at(c, r) = Cell{m.ch, static_cast<uint8_t>(v_.pen), true};
    // After the terminal's last column the cursor's place differs between terminals.
    if (c == f_.cols()) {
      v_.col = v_.row = 0;
    } else {
      v_.col = c + 1;
    }
  }

  void blank(int c, int r) { v_.at(c, r) = Cell{' ', static_cast<uint8_t>(v_.pen), true}; }

  // ED from column c of row r: every cell from there to the end of the screen.
  void erase(int c, int r, int pen) {
    for (int row = r; row <= f_.rows(); ++row)
      for (int col = row == r ? c : 1; col <= kCols; ++col)
        v_.at(col, row) = Cell{' ', static_cast<uint8_t>(pen), true};
  }

  const Frame& f_;
  TerminalView& v_;
  std::string& out_;
};

// The first row from which every cell sent down to the last row sent was written, or 0.
int fullyWrittenFrom(const Frame& f) {
  int from = 0;
  for (int r = f.rows(); r >= 1 && f.writtenWhole(r, r); --r) from = r;
  return from;
}

// The most common background of the blank cells of rows from..rows.
int commonBlankBackground(const Frame& f, int from) {
  int count[8] = {};
  for (int r = from; r <= f.rows(); ++r)
    for (int c = 1; c <= f.cols(); ++c) {
      const Cell& m = f.model.at(c, r);
      if (m.ch == ' ') ++count[bgOf(m.attr)];
    }
  return static_cast<int>(std::max_element(count, count + 8) - count);
}

// How many blank cells of rows from..rows differ from what the terminal shows: an erase pays
// only when there are a good many.
int blanksToSend(const Frame& f, const TerminalView& view, int from) {
  int n = 0;
  for (int r = from; r <= f.rows(); ++r)
    for (int c = 1; c <= f.cols(); ++c) {
      const Cell& m = f.model.at(c, r);
      if (m.written && m.ch == ' ' && !looksSame(view.at(c, r), m)) ++n;
    }
  return n;
}

// The first needing cell's attribute in the order rows are sent, when it is no blank; -1.
int firstAttribute(const Frame& f, const TerminalView& shown) {
  auto look = [&](bool first_rows) {
    for (int r = 1; r <= f.rows(); ++r) {
      if (inRowSet(f.opt.first_rows, r) != first_rows) continue;
      for (int c = 1; c <= f.cols(); ++c) {
        const Cell& m = f.model.at(c, r);
        if (f.needs(shown.at(c, r), c, r)) return blankGlyph(m.ch) ? -2 : int{m.attr};
      }
    }
    return -1;
  };
  int attr = look(true);
  return attr == -1 ? look(false) : attr;
}

// A terminal larger than the screen is cleared whole at a full paint (nothing known of what it
// shows, every cell of the working rows 1 to 24 written; row 25 may be a status line that
// leaves its last cell alone), so that nothing stale is left outside the 80x25 area.
bool clearsWholeTerminal(const Screen& model, const TerminalView& view,
                         const RenderOptions& options) {
  if (options.height <= kRows && options.width <= kCols) return false;
  for (const Cell& shown : view.cells)
    if (shown.written) return false;
  Frame f{model, options};
  return f.writtenWhole(1, std::min(options.height, kRows - 1));
}

// ED 2 in the terminal's own colors, which are not known: the cells inside the 80x25 area are
// as unknown as before. Some terminals also move the cursor home: its place is taken as
// unknown.
void clearWhole(TerminalView& view, std::string& out) {
  if (view.pen != TerminalView::kPenDefault) out += "\x1b[0m";
  out += "\x1b[2J";
  view.cells.fill(Cell{});
  view.pen = TerminalView::kPenDefault;
  view.col = view.row = 0;
  view.modes_touched = true;
}

// The states an erase from row `from` down begins with (the whole screen's erase too, from row
// 1), in each pen worth erasing with, and in `shown` what the terminal shows after it.
std::vector<int> erasedBegins(const Frame& f, const TerminalView& view, const Node& begin, int from,
                              FrameSearch& search, TerminalView& shown) {
  int bg = commonBlankBackground(f, from);
  shown = view;
  for (int r = from; r <= f.rows(); ++r)
    for (int c = 1; c <= kCols; ++c)
      shown.at(c, r) = Cell{' ', static_cast<uint8_t>(bg << 4), true};
  int pens[3];
  int n_pens = 0;
  auto add = [&](int p) {
    if (p < 0 || bgOf(p) != bg || std::find(pens, pens + n_pens, p) != pens + n_pens) return;
    pens[n_pens++] = p;
  };
  add(firstAttribute(f, shown));
  if (view.pen >= 0) add(withBackground(view.pen, bg));
  add(0x07 | (bg << 4));
  std::vector<int> begins;
  for (int p = 0; p < n_pens; ++p) {
    Node n = begin;
    n.pen = static_cast<int16_t>(pens[p]);
    n.at = static_cast<int8_t>(from);
    int sgr = sgrLength()(view.pen, pens[p]);
    if (from == 1) {
      n.step = Node::kClear;
      n.cost = sgr + 4;
      n.col = n.row = 0;
      begins.push_back(search.addNode(n));
    }
    n.step = Node::kEraseDown;
    n.cost = bestMove(view.col, view.row, 1, from, f.downs()).length + sgr + 3;
    n.col = 1, n.row = static_cast<int8_t>(from);
    begins.push_back(search.addNode(n));
  }
  return begins;
}

// The rows an erase may begin at. Where every row but the last was written whole, the program
// owns the screen: the whole of it may be erased (the last row's unwritten cells with it), or
// from the first row that changes down; otherwise only from the first row below which every cell
// was written. 0: none.
std::array<int, 2> eraseRows(const Frame& f, const TerminalView& view) {
  bool owned = f.writtenWhole(1, f.rows() - 1);
  std::array<int, 2> firsts = {owned ? 1 : fullyWrittenFrom(f), 0};
  if (owned) {
    for (int r = 1; r <= f.rows() && firsts[1] == 0; ++r)
      if (f.rowNeeds(view, r)) firsts[1] = r;
    if (firsts[1] == 1) firsts[1] = 0;
  }
  return firsts;
}

// The frame from view to the model: the cheapest of drawing over what the terminal shows and,
// when a good many blanks are to be sent, erasing first (the whole screen, or from the start of
// a row down) and drawing over that.
void drawFrame(const Frame& f, int cursor_col, int cursor_row, TerminalView& view,
               std::string& out) {
  FrameSearch search(f, cursor_col, cursor_row);
  Node begin;
  begin.pen = static_cast<int16_t>(view.pen);
  begin.col = static_cast<int8_t>(view.col), begin.row = static_cast<int8_t>(view.row);
  int plain = search.run(view, {search.addNode(begin)}, 1 << 30);
  int best = plain;
  int best_cost = search.nodes()[static_cast<size_t>(plain)].cost;
  TerminalView erased[2];
  int tries = 0;
  if (f.fits() && best_cost > 0) {
    for (int from : eraseRows(f, view)) {
      if (from <= 0 || blanksToSend(f, view, from) < 16) continue;
      TerminalView& shown = erased[tries++];
      std::vector<int> begins = erasedBegins(f, view, begin, from, search, shown);
      int last = search.run(shown, begins, best_cost);
      if (last >= 0) {
        best = last;
        best_cost = search.nodes()[static_cast<size_t>(last)].cost;
      }
    }
  }
  size_t before = out.size();
  FrameWriter(f, view, out).write(search.nodes(), best);
  assert(out.size() - before == static_cast<size_t>(best_cost));
  (void)before;
}

}  // namespace

Encoding encodingForLocale(std::string_view lc_all, std::string_view lc_ctype,
                           std::string_view lang) {
  std::string_view chosen = !lc_all.empty() ? lc_all : !lc_ctype.empty() ? lc_ctype : lang;
  if (containsIgnoringCase(chosen, "utf-8") || containsIgnoringCase(chosen, "utf8")) {
    return Encoding::kUtf8;
  }
  return Encoding::kCp437;
}

void TerminalView::forget() {
  cells.fill(Cell{});
  pen = kPenUnknown;
  col = row = 0;
  autowrap_off = false;
}

void renderFrame(const Screen& model, int cursor_col, int cursor_row, TerminalView& view,
                 const RenderOptions& options, std::string& out) {
  TerminalView drawn = view;
  std::string bytes;
  if (clearsWholeTerminal(model, view, options)) clearWhole(drawn, bytes);
  drawFrame(Frame{model, options}, cursor_col, cursor_row, drawn, bytes);
  if (bytes.empty()) return;
  if (!view.autowrap_off) {
    out += "\x1b[?7l";
    drawn.autowrap_off = true;
  }
  drawn.modes_touched = true;
  out += bytes;
  view = drawn;
}

void renderStream(const std::vector<StreamItem>& items, TerminalView& view,
                  const RenderOptions& options, std::string& out) {
  bool moved = false;  // anything but a bell: the cursor moved, cells may have changed
  for (const StreamItem& item : items) {
    if (item.byte != 7) moved = true;
    switch (item.byte) {
      case 7:
        out += '\a';
        continue;
      case 8:
        out += '\b';
        continue;
      case 10:
        out += '\n';
        continue;
      case 13:
        out += '\r';
        continue;
      default:
        break;
    }
    // Plain light gray on black goes out in the terminal's own colors, so that a message
    // reads as the shell's text does.
    if (item.attr == 0x07) {
      if (view.pen != TerminalView::kPenDefault) {
        out += "\x1b[0m";
        view.pen = TerminalView::kPenDefault;
      }
    } else if (view.pen != item.attr) {
      appendSgr(out, view.pen, item.attr);
      view.pen = item.attr;
      view.modes_touched = true;
    }
    if (options.encoding == Encoding::kUtf8) {
      appendUtf8(out, cp437ToUnicode(item.byte));
    } else {
      out.push_back(static_cast<char>(cp437Printable(item.byte)));
    }
  }
  // The text landed at the terminal's own cursor, wherever that was, and the terminal laid it
  // out by its own rules: wrapped at its own width, a glyph in its last column waiting for the
  // next one before the wrap, scrolled at its own height. None of that is the screen model's
  // layout of the same bytes (the PC's 80x25, the wrap at once), so no cell is known now.
  if (moved) {
    view.cells.fill(Cell{});
    view.col = view.row = 0;
  }
}

void renderRestore(TerminalView& view, std::string& out) {
  if (view.autowrap_off) out += "\x1b[?7h";
  if (view.pen != TerminalView::kPenDefault) out += "\x1b[0m";
  if (view.modes_touched) out += "\x1b[?25h";
  view.autowrap_off = false;
  view.pen = TerminalView::kPenDefault;
  view.modes_touched = false;
}

std::string ConsoleRenderer::update() {
  std::string out;
  std::vector<StreamItem> stream = console_.takeStream();
  int bells = console_.takeBells();
  for (const StreamItem& item : stream)
    if (item.byte == 7) --bells;  // sent with the stream already
  renderStream(stream, view_, options_, out);
  if (!stream.empty()) streamed_ = true;
  if (!console_.streaming() && (options_.positioned_after_stream || !streamed_)) {
    size_t before = out.size();
    renderFrame(console_.screen(), console_.cursorColumn(), console_.cursorRow(), view_, options_,
                out);
    if (out.size() > before) positioned_ = true;
  }
  for (; bells > 0; --bells) out += '\a';
  return out;
}

std::string ConsoleRenderer::finish() {
  std::string out = update();
  // A line with no screen behind it (a pipe, a file) gets back only what this renderer
  // changed: colors that another program's run left unknown there (a failed hand-off's
  // output on the same stream) are not reset, so that a tool's lines go out with no escape
  // byte.
  if (!options_.positioned_after_stream && view_.pen == TerminalView::kPenUnknown) {
    view_.pen = TerminalView::kPenDefault;
  }
  renderRestore(view_, out);
  return out;
}

}  // namespace platform
