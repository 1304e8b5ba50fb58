#include "optimum.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/cp437.h"

namespace hue_bench {

namespace {

using platform::Cell;
using platform::Encoding;
using platform::Screen;
using platform::TerminalView;

constexpr int kCols = 80, kRows = 25;
constexpr int kNever = 1 << 28;

// ---- Pens ---------------------------------------------------------------------------------

// A pen: each color 0..7 (the PC's numbers) or 8 when not known; bold and blink 0 or 1, or 2
// when not known.
struct Pen {
  int fg, bg, bold, blink;
};
constexpr int kPens = 9 * 9 * 3 * 3;
constexpr int kFreePen = kPens;  // lower bounds only: a pen that is any pen at no cost

int penIndex(const Pen& p) {
  return ((p.fg * 9 + p.bg) * 3 + p.bold) * 3 + p.blink;
}
Pen penParts(int i) {
  return {i / 81, i / 9 % 9, i / 3 % 3, i % 3};
}
int penOfAttribute(int attr) {
  return penIndex({attr & 7, (attr >> 4) & 7, (attr >> 3) & 1, (attr >> 7) & 1});
}
int penOfView(int pen) {
  if (pen == TerminalView::kPenDefault) return penIndex({8, 8, 0, 0});
  if (pen < 0) return penIndex({8, 8, 2, 2});
  return penOfAttribute(pen);
}
// One SGR: a reset or not, then bold, blink, a foreground and a background, each or not (any
// other order of the same parameters says the same at the same length).
struct Sgr {
  bool reset = false, bold = false, blink = false;
  int fg = -1, bg = -1;  // PC colors, -1 for none
};

constexpr int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

std::string sgrText(const Sgr& s) {
  std::vector<int> params;
  if (s.reset) params.push_back(0);
  if (s.bold) params.push_back(1);
  if (s.blink) params.push_back(5);
  if (s.fg >= 0) params.push_back(30 + kAnsi[s.fg]);
  if (s.bg >= 0) params.push_back(40 + kAnsi[s.bg]);
  std::string text = "\x1b[";
  for (size_t i = 0; i < params.size(); ++i) {
    if (i > 0) text.push_back(';');
    text += std::to_string(params[i]);
  }
  return text + "m";
}

Pen applySgr(Pen p, const Sgr& s) {
  if (s.reset) p = {8, 8, 0, 0};  // attributes off, the terminal's own colors
  if (s.bold) p.bold = 1;
  if (s.blink) p.blink = 1;
  if (s.fg >= 0) p.fg = s.fg;
  if (s.bg >= 0) p.bg = s.bg;
  return p;
}

// The shortest SGR from every pen to every pen, found by trying every SGR on every pen.
class SgrTable {
 public:
  SgrTable() {
    for (int reset = 0; reset < 2; ++reset)
      for (int bold = 0; bold < 2; ++bold)
        for (int blink = 0; blink < 2; ++blink)
          for (int fg = -1; fg < 8; ++fg)
            for (int bg = -1; bg < 8; ++bg) {
              Sgr s{reset != 0, bold != 0, blink != 0, fg, bg};
              if (!s.reset && !s.bold && !s.blink && fg < 0 && bg < 0) continue;
              sgrs_.push_back(s);
            }
    length_.assign(static_cast<size_t>((kPens + 1) * (kPens + 1)), 255);
    choice_.assign(length_.size(), 0);
    for (int p = 0; p < kPens; ++p) {
      length_[index(p, p)] = 0;
      for (size_t k = 0; k < sgrs_.size(); ++k) {
        int q = penIndex(applySgr(penParts(p), sgrs_[k]));
        auto len = static_cast<uint8_t>(sgrText(sgrs_[k]).size());
        if (len < length_[index(p, q)]) {
          length_[index(p, q)] = len;
          choice_[index(p, q)] = static_cast<uint16_t>(k);
        }
      }
    }
    for (int q = 0; q <= kPens; ++q) length_[index(kFreePen, q)] = 0;
  }
  int operator()(int from, int to) const { return length_[index(from, to)]; }
  std::string text(int from, int to) const {
    if (from == to || from == kFreePen) return {};
    return sgrText(sgrs_[choice_[index(from, to)]]);
  }

 private:
  // The free pen is a target no pen reaches.
  static size_t index(int from, int to) { return static_cast<size_t>(from * (kPens + 1) + to); }
  std::vector<Sgr> sgrs_;
  std::vector<uint8_t> length_;
  std::vector<uint16_t> choice_;
};

const SgrTable& sgrTable() {
  static const SgrTable table;
  return table;
}

// ---- Cursor moves -------------------------------------------------------------------------

std::string csi(int n, char final) {
  return "\x1b[" + (n == 1 ? std::string() : std::to_string(n)) + final;
}

std::string cupText(int col, int row) {
  if (col == 1 && row == 1) return "\x1b[H";
  if (col == 1) return "\x1b[" + std::to_string(row) + "H";
  return "\x1b[" + std::to_string(row) + ";" + std::to_string(col) + "H";
}

// The shortest of the moves from (from_col, from_row) to (to_col, to_row): CUP, or down by line
// feeds or CUD and then along the row by CUF, CUB, backspaces, CR or CR and CUF. from_col 0:
// the cursor's place is not known.
std::string moveText(int from_col, int from_row, int to_col, int to_row) {
  if (from_col > 0 && from_col == to_col && from_row == to_row) return {};
  std::string best = cupText(to_col, to_row);
  if (from_col <= 0 || to_row < from_row) return best;
  std::vector<std::string> downs, alongs;
  int dr = to_row - from_row, dc = to_col - from_col;
  if (dr == 0) {
    downs = {""};
  } else {
    downs = {std::string(static_cast<size_t>(dr), '\n'), csi(dr, 'B')};
  }
  if (dc == 0) alongs.push_back("");
  if (dc > 0) alongs.push_back(csi(dc, 'C'));
  if (dc < 0) {
    alongs.push_back(csi(-dc, 'D'));
    alongs.push_back(std::string(static_cast<size_t>(-dc), '\b'));
  }
  if (to_col == 1) alongs.push_back("\r");
  if (to_col > 1) alongs.push_back("\r" + csi(to_col - 1, 'C'));
  for (const std::string& d : downs)
    for (const std::string& a : alongs)
      if (d.size() + a.size() < best.size()) best = d + a;
  return best;
}

class MoveTable {
 public:
  MoveTable() : length_(static_cast<size_t>(81 * 26 * 81 * 26), -1) {}
  int operator()(int from_col, int from_row, int to_col, int to_row) {
    if (from_col <= 0) from_col = 0, from_row = 0;
    int8_t& len =
        length_[static_cast<size_t>(((from_col * 26 + from_row) * 81 + to_col) * 26 + to_row)];
    if (len < 0) len = static_cast<int8_t>(moveText(from_col, from_row, to_col, to_row).size());
    return len;
  }

 private:
  std::vector<int8_t> length_;
};

constexpr int kLongestMove = 8;  // ESC[25;80H
constexpr int kLongestSgr = 14;  // ESC[0;1;5;3x;4xm

// ---- Cells --------------------------------------------------------------------------------

bool blankGlyph(uint8_t ch) {
  return ch == ' ' || ch == 0x00 || ch == 0xFF;
}
int bgOf(int attr) {
  return (attr >> 4) & 7;
}
bool lastCell(int c, int r) {
  return c == kCols && r == kRows;
}

// Whether the terminal showing `shown` shows the model cell.
bool showsModel(const Cell& shown, const Cell& m, int c, int r) {
  if (!m.written) return true;
  if (!shown.written) return false;
  if (shown.ch == m.ch &&
      (shown.attr == m.attr || (blankGlyph(m.ch) && bgOf(shown.attr) == bgOf(m.attr)))) {
    return true;
  }
  return lastCell(c, r) && blankGlyph(shown.ch) && bgOf(shown.attr) == bgOf(m.attr);
}

// Whether a cell written in the pen shows the model cell.
bool penDraws(int pen, const Cell& m, int c, int r) {
  Pen p = penParts(pen);
  if (blankGlyph(m.ch) || lastCell(c, r)) return p.bg < 8 && p.bg == bgOf(m.attr);
  return pen == penOfAttribute(m.attr);
}

// ---- The search ---------------------------------------------------------------------------

struct Node {
  enum Kind : uint8_t { kBegin, kClear, kEraseDown, kEnter, kWrite, kJump, kEraseLine, kPlace };
  int prev = -1;
  int16_t pen = 0;
  int8_t col = 0, row = 0;  // the cursor afterwards; col 0 when not known
  int8_t at = 0;            // the column (or, erasing down, the row) acted on
  Kind kind = kBegin;
};

// A state between rows: the cursor, the pen, the cost so far, its node.
struct Between {
  int col, row, pen, cost, node;
};

// What a row offers: per EL state (0: none in this row; 1..8: the last EL's background + 1),
// which cells show the model, the first from a column on that does not, and the bytes of the
// glyphs that must still be written from a column on.
struct RowFacts {
  std::array<std::array<bool, kCols + 2>, 9> fine{};
  std::array<std::array<int8_t, kCols + 2>, 9> first_unfine{};
  std::array<std::array<int, kCols + 2>, 9> glyphs_due{};
  std::array<bool, kCols + 2> may_write{}, may_erase{};
  // For each EL state and background, the last column where an EL in that background would
  // make a cell show the model that does not (an EL after it only takes away).
  std::array<std::array<int, 8>, 9> erase_helps_until{};
  std::array<uint8_t, kCols + 2> glyph_length{};
  bool needs = false;
};

class Search {
 public:
  explicit Search(const UpdateQuestion& q) : q_(q), m_(*q.model) {
    for (int r = 1; r <= kRows; ++r)
      if (platform::inRowSet(q.first_rows, r)) order_.push_back(r);
    first_count_ = order_.size();
    for (int r = 1; r <= kRows; ++r)
      if (!platform::inRowSet(q.first_rows, r)) order_.push_back(r);
    owned_ = writtenWhole(1, kRows - 1);
    cost_.assign(static_cast<size_t>((kCols + 2) * 9 * (kPens + 1)), kNever);
    node_of_.assign(cost_.size(), -1);
  }

  UpdateOptimum solve(bool first_rows_only, long bound) {
    std::vector<int> rows(order_.begin(), first_rows_only
                                              ? order_.begin() + static_cast<long>(first_count_)
                                              : order_.end());
    best_cost_ = static_cast<int>(std::min<long>(bound + 1, kNever));
    best_node_ = -1;
    struct Variant {
      int kind, from, bg, lower;
    };
    std::vector<Variant> variants{{Node::kBegin, 0, 0, 0}};
    for (int bg = 0; bg < 8; ++bg) {
      if (owned_ || writtenWhole(1, kRows)) variants.push_back({Node::kClear, 1, bg, 0});
      for (int from = 1; from <= kRows; ++from)
        if (owned_ || writtenWhole(from, kRows))
          variants.push_back({Node::kEraseDown, from, bg, 0});
    }
    // A lower bound of each: first the glyphs its rows must write, then, where that leaves it
    // below the bound, each row's own optimum.
    auto lower = [&](const Variant& v, bool exact) {
      int least = beginLower(v.kind, v.from, v.bg);
      int rows_needing = 0;
      for (int r : rows) {
        int version = v.kind == Node::kBegin || r < v.from ? 0 : v.bg + 1;
        const RowFacts& f = facts(r, version);
        if (!f.needs) continue;
        least += exact ? rowLower(r, version) : f.glyphs_due[0][1];
        ++rows_needing;
      }
      return least + std::max(0, rows_needing - 1);  // each row after the first is entered
    };
    for (Variant& v : variants) {
      v.lower = lower(v, false);
      if (v.lower < best_cost_) v.lower = lower(v, true);
    }
    std::stable_sort(variants.begin(), variants.end(),
                     [](const Variant& a, const Variant& b) { return a.lower < b.lower; });
    for (const Variant& v : variants) {
      if (v.lower >= best_cost_) break;
      runVariant(v.kind, v.from, v.bg, rows, !first_rows_only);
    }
    UpdateOptimum result;
    if (best_node_ < 0) return result;
    result.bytes = best_cost_;
    result.sequence = spell(best_node_);
    return result;
  }

 private:
  bool writtenWhole(int from, int last) const {
    for (int r = from; r <= last; ++r)
      for (int c = 1; c <= kCols; ++c)
        if (!m_.at(c, r).written) return false;
    return true;
  }

  // The cell row r shows before anything of this frame: version 0 as the question has it,
  // 1..8 erased in background version - 1.
  Cell base(int c, int r, int version) const {
    if (version == 0) return q_.shown.at(c, r);
    return Cell{' ', static_cast<uint8_t>((version - 1) << 4), true};
  }

  size_t glyphLength(uint8_t ch) const {
    if (q_.encoding != Encoding::kUtf8) return 1;
    std::string s;
    platform::appendUtf8(s, platform::cp437ToUnicode(ch));
    return s.size();
  }

  const RowFacts& facts(int r, int version) {
    std::unique_ptr<RowFacts>& slot = facts_[static_cast<size_t>(r)][static_cast<size_t>(version)];
    if (slot) return *slot;
    slot = std::make_unique<RowFacts>();
    RowFacts& f = *slot;
    bool written_from = true;
    for (int c = kCols; c >= 1; --c) {
      const Cell& m = m_.at(c, r);
      written_from = written_from && m.written;
      f.may_erase[static_cast<size_t>(c)] = written_from;
      f.may_write[static_cast<size_t>(c)] = m.written && !lastCell(c, r);
      f.glyph_length[static_cast<size_t>(c)] = static_cast<uint8_t>(glyphLength(m.ch));
    }
    for (int e = 0; e < 9; ++e) {
      auto& fine = f.fine[static_cast<size_t>(e)];
      for (int c = 1; c <= kCols; ++c) {
        Cell shown =
            e == 0 ? base(c, r, version) : Cell{' ', static_cast<uint8_t>((e - 1) << 4), true};
        fine[static_cast<size_t>(c)] = showsModel(shown, m_.at(c, r), c, r);
      }
      f.first_unfine[static_cast<size_t>(e)][kCols + 1] = kCols + 1;
      f.glyphs_due[static_cast<size_t>(e)][kCols + 1] = 0;
      for (int c = kCols; c >= 1; --c) {
        size_t cs = static_cast<size_t>(c);
        const Cell& m = m_.at(c, r);
        f.first_unfine[static_cast<size_t>(e)][cs] =
            fine[cs] ? f.first_unfine[static_cast<size_t>(e)][cs + 1] : static_cast<int8_t>(c);
        bool glyph_due = !fine[cs] && !blankGlyph(m.ch) && !lastCell(c, r);
        f.glyphs_due[static_cast<size_t>(e)][cs] =
            f.glyphs_due[static_cast<size_t>(e)][cs + 1] + (glyph_due ? f.glyph_length[cs] : 0);
      }
    }
    for (int e = 0; e < 9; ++e)
      for (int bg = 0; bg < 8; ++bg) {
        int& until = f.erase_helps_until[static_cast<size_t>(e)][static_cast<size_t>(bg)];
        for (int c = kCols; c >= 1 && until == 0; --c) {
          size_t cs = static_cast<size_t>(c);
          if (f.fine[static_cast<size_t>(bg + 1)][cs] && !f.fine[static_cast<size_t>(e)][cs])
            until = c;
        }
      }
    f.needs = f.first_unfine[0][1] <= kCols;
    return f;
  }

  // Each row's own optimum from anywhere in any pen: a lower bound of what it costs.
  int rowLower(int r, int version) {
    int& known = row_lower_[static_cast<size_t>(r)][static_cast<size_t>(version)];
    if (known >= 0) return known;
    const RowFacts& f = facts(r, version);
    std::vector<Between> entries;
    for (int y = 1; y <= f.first_unfine[0][1]; ++y) entries.push_back({y, r, kFreePen, 0, -1});
    std::vector<Between> exits = drawRow(r, f, entries, kNever, false);
    known = kNever;
    for (const Between& b : exits) known = std::min(known, b.cost);
    return known;
  }

  // The least an erase (or none) costs before the first row.
  int beginLower(int kind, int from, int bg) {
    if (kind == Node::kBegin) return 0;
    int least = kNever;
    for (int q = 0; q < kPens; ++q) {
      if (penParts(q).bg != bg) continue;
      int sgr = sgrTable()(penOfView(q_.shown.pen), q);
      int len =
          kind == Node::kClear ? sgr + 4 : move_(q_.shown.col, q_.shown.row, 1, from) + sgr + 3;
      least = std::min(least, len);
    }
    return least;
  }

  int addNode(const Node& n) {
    nodes_.push_back(n);
    return static_cast<int>(nodes_.size() - 1);
  }

  void runVariant(int kind, int from, int bg, const std::vector<int>& rows, bool place) {
    std::vector<Between> states;
    int start_pen = penOfView(q_.shown.pen);
    if (kind == Node::kBegin) {
      Node n;
      n.pen = static_cast<int16_t>(start_pen);
      n.col = static_cast<int8_t>(q_.shown.col), n.row = static_cast<int8_t>(q_.shown.row);
      states.push_back({q_.shown.col, q_.shown.row, start_pen, 0, addNode(n)});
    } else {
      for (int pen = 0; pen < kPens; ++pen) {
        if (penParts(pen).bg != bg) continue;
        Node n;
        n.kind = static_cast<Node::Kind>(kind);
        n.pen = static_cast<int16_t>(pen);
        n.at = static_cast<int8_t>(from);
        int cost = sgrTable()(start_pen, pen);
        if (kind == Node::kClear) {
          cost += 4;
          n.col = n.row = 0;
        } else {
          cost += move_(q_.shown.col, q_.shown.row, 1, from) + 3;
          n.col = 1, n.row = static_cast<int8_t>(from);
        }
        states.push_back({n.col, n.row, pen, cost, addNode(n)});
      }
      states = prune(states);
    }
    // The lower bounds of the rows still to draw.
    std::vector<int> versions, rest(rows.size() + 1, 0);
    for (int r : rows) versions.push_back(kind == Node::kBegin || r < from ? 0 : bg + 1);
    for (size_t k = rows.size(); k-- > 0;) {
      const RowFacts& f = facts(rows[k], versions[k]);
      rest[k] = rest[k + 1] + (f.needs ? rowLower(rows[k], versions[k]) + 1 : 0);
    }
    for (size_t k = 0; k < rows.size() && !states.empty(); ++k) {
      const RowFacts& f = facts(rows[k], versions[k]);
      if (!f.needs) continue;
      states = drawRow(rows[k], f, enter(rows[k], f, states), best_cost_ - rest[k + 1], true);
    }
    for (const Between& s : states) {
      int cost = s.cost;
      int node = s.node;
      if (place && q_.cursor_col >= 1 && q_.cursor_col <= kCols && q_.cursor_row >= 1 &&
          q_.cursor_row <= kRows) {
        int len = move_(s.col, s.row, q_.cursor_col, q_.cursor_row);
        if (len > 0) {
          cost += len;
          if (cost >= best_cost_) continue;
          Node n;
          n.kind = Node::kPlace;
          n.prev = s.node;
          n.pen = static_cast<int16_t>(s.pen);
          n.col = static_cast<int8_t>(q_.cursor_col), n.row = static_cast<int8_t>(q_.cursor_row);
          node = addNode(n);
        }
      }
      if (cost < best_cost_) best_cost_ = cost, best_node_ = node;
    }
  }

  // The states between rows that may still lead to the cheapest frame: none whose cost is
  // reached from another's by an SGR and a CUP at most.
  std::vector<Between> prune(std::vector<Between> states) const {
    std::sort(states.begin(), states.end(),
              [](const Between& a, const Between& b) { return a.cost < b.cost; });
    std::vector<Between> kept;
    for (const Between& s : states) {
      bool dominated = false;
      for (const Between& k : kept) {
        int move = k.col == s.col && k.row == s.row && s.col > 0 ? 0 : kLongestMove;
        if (k.cost + sgrTable()(k.pen, s.pen) + move <= s.cost) {
          dominated = true;
          break;
        }
      }
      if (!dominated) kept.push_back(s);
    }
    return kept;
  }

  // Every way into row r: at any column before its first cell to send, by the shortest move.
  std::vector<Between> enter(int r, const RowFacts& f, const std::vector<Between>& before) {
    int last = f.first_unfine[0][1];
    std::vector<Between> entries;
    std::vector<int> best(static_cast<size_t>((kCols + 2) * (kPens + 1)), -1);
    for (const Between& s : before) {
      for (int y = 1; y <= last; ++y) {
        int cost = s.cost + move_(s.col, s.row, y, r);
        int& slot = best[static_cast<size_t>(y * (kPens + 1) + s.pen)];
        if (slot >= 0 && entries[static_cast<size_t>(slot)].cost <= cost) continue;
        Between e{y, r, s.pen, cost, s.node};
        if (slot >= 0) {
          entries[static_cast<size_t>(slot)] = e;
        } else {
          slot = static_cast<int>(entries.size());
          entries.push_back(e);
        }
      }
    }
    for (Between& e : entries) {
      Node n;
      n.kind = Node::kEnter;
      n.prev = e.node;
      n.pen = static_cast<int16_t>(e.pen);
      n.col = static_cast<int8_t>(e.col), n.row = static_cast<int8_t>(r);
      e.node = addNode(n);
    }
    return entries;
  }

  // Drops from a column's states what cannot be cheapest: those whose cost and the glyphs still
  // due reach the bound, and those another state's pen reaches by an SGR for no more.
  void keep(int x, int e, std::vector<int>& pens, const RowFacts& f, int bound) const {
    const SgrTable& sgr = sgrTable();
    std::sort(pens.begin(), pens.end(),
              [&](int a, int b) { return cost_[at(x, e, a)] < cost_[at(x, e, b)]; });
    std::vector<int> kept;
    for (int pen : pens) {
      int cost = cost_[at(x, e, pen)];
      if (cost + f.glyphs_due[static_cast<size_t>(e)][static_cast<size_t>(x)] >= bound) break;
      bool dominated = false;
      for (int k : kept) {
        if (cost_[at(x, e, k)] + sgr(k, pen) <= cost) {
          dominated = true;
          break;
        }
      }
      if (!dominated) kept.push_back(pen);
    }
    pens.swap(kept);
  }

  size_t at(int x, int e, int pen) const {
    return static_cast<size_t>((x * 9 + e) * (kPens + 1) + pen);
  }

  // The row's dynamic programme from its entries; the states leaving it. States whose cost
  // and the glyphs still due reach `bound` are dropped. record: make nodes for the way back.
  std::vector<Between> drawRow(int r, const RowFacts& f, const std::vector<Between>& entries,
                               int bound, bool record) {
    std::array<std::array<std::vector<int>, 9>, kCols + 2> live;
    std::vector<size_t> touched;
    auto offer = [&](int x, int e, int pen, int cost, int node) {
      size_t i = at(x, e, pen);
      if (cost >= cost_[i]) return false;
      // (A pen dropped from the list as it stood may come back cheaper: listed again, the
      // copy with the higher cost is dropped as dominated.)
      live[static_cast<size_t>(x)][static_cast<size_t>(e)].push_back(pen);
      if (cost_[i] == kNever) touched.push_back(i);
      cost_[i] = cost;
      node_of_[i] = node;
      return true;
    };
    auto node = [&](Node::Kind kind, int prev, int pen, int col, int at_col) {
      if (!record) return -1;
      Node n;
      n.kind = kind;
      n.prev = prev;
      n.pen = static_cast<int16_t>(pen);
      n.col = static_cast<int8_t>(col), n.row = static_cast<int8_t>(r);
      n.at = static_cast<int8_t>(at_col);
      return addNode(n);
    };
    std::vector<Between> exits;
    std::vector<int> exit_slot(static_cast<size_t>((kCols + 1) * (kPens + 1)), -1);
    auto leave = [&](int col, int pen, int cost, int from_node) {
      int& slot = exit_slot[static_cast<size_t>(col * (kPens + 1) + pen)];
      if (slot >= 0 && exits[static_cast<size_t>(slot)].cost <= cost) return;
      Between b{col, r, pen, cost, from_node};
      if (slot >= 0) {
        exits[static_cast<size_t>(slot)] = b;
      } else {
        slot = static_cast<int>(exits.size());
        exits.push_back(b);
      }
    };
    for (const Between& e : entries) offer(e.col, 0, e.pen, e.cost, e.node);

    const SgrTable& sgr = sgrTable();
    for (int x = 1; x <= kCols; ++x) {
      const size_t xs = static_cast<size_t>(x);
      const Cell& m = m_.at(x, r);
      // EL here, in any pen with a known background.
      if (f.may_erase[xs]) {
        std::vector<std::pair<int, int>> from;  // cost, pen: the cheapest over the EL states
        std::vector<int> cheapest(kPens + 1, kNever), via(kPens + 1, -1);
        std::array<bool, 8> helps{};
        for (int e = 0; e < 9; ++e) {
          keep(x, e, live[xs][static_cast<size_t>(e)], f, bound);
          for (int pen : live[xs][static_cast<size_t>(e)]) {
            size_t i = at(x, e, pen);
            if (cost_[i] < cheapest[static_cast<size_t>(pen)]) {
              cheapest[static_cast<size_t>(pen)] = cost_[i];
              via[static_cast<size_t>(pen)] = node_of_[i];
            }
          }
          if (!live[xs][static_cast<size_t>(e)].empty())
            for (int bg = 0; bg < 8; ++bg)
              if (x <= f.erase_helps_until[static_cast<size_t>(e)][static_cast<size_t>(bg)])
                helps[static_cast<size_t>(bg)] = true;
        }
        for (int pen = 0; pen <= kPens; ++pen)
          if (cheapest[static_cast<size_t>(pen)] < kNever)
            from.push_back({cheapest[static_cast<size_t>(pen)], pen});
        for (int q = 0; q < kPens; ++q) {
          int bg = penParts(q).bg;
          if (bg > 7 || !helps[static_cast<size_t>(bg)]) continue;
          int best = kNever, best_pen = -1;
          for (auto [cost, pen] : from) {
            int c = cost + sgr(pen, q) + 3;
            if (c < best) best = c, best_pen = pen;
          }
          if (best >= bound) continue;
          size_t i = at(x, bg + 1, q);
          if (best < cost_[i]) {
            offer(x, bg + 1, q, best,
                  node(Node::kEraseLine, via[static_cast<size_t>(best_pen)], q, x, x));
          }
        }
      }
      for (int e = 0; e < 9; ++e) {
        const size_t es = static_cast<size_t>(e);
        std::vector<int>& kept = live[xs][es];
        keep(x, e, kept, f, bound);
        if (kept.empty()) continue;
        int first_unfine = f.first_unfine[es][xs];
        for (int pen : kept) {
          size_t i = at(x, e, pen);
          int cost = cost_[i], from_node = node_of_[i];
          if (first_unfine > kCols) leave(x, pen, cost, from_node);
          // Write the cell, in any pen that draws it.
          if (f.may_write[xs]) {
            auto write = [&](int q) {
              int c = cost + sgr(pen, q) + f.glyph_length[xs];
              if (c >= bound) return;
              if (x == kCols) {
                leave(0, q, c, node(Node::kWrite, from_node, q, 0, x));
              } else if (c < cost_[at(x + 1, e, q)]) {
                offer(x + 1, e, q, c, node(Node::kWrite, from_node, q, x + 1, x));
              }
            };
            if (blankGlyph(m.ch)) {
              for (int q = 0; q < kPens; ++q)
                if (penDraws(q, m, x, r)) write(q);
            } else {
              write(penOfAttribute(m.attr));
            }
          }
          // Move on over cells that show the model.
          for (int y = x + 1; y <= std::min(first_unfine, kCols); ++y) {
            int c = cost + move_(x, r, y, r);
            if (c < bound && c < cost_[at(y, e, pen)])
              offer(y, e, pen, c, node(Node::kJump, from_node, pen, y, y));
          }
        }
      }
    }
    for (size_t i : touched) cost_[i] = kNever;
    return prune(exits);
  }

  // The bytes of the way to a node.
  std::string spell(int last) const {
    std::vector<const Node*> steps;
    for (int i = last; i >= 0; i = nodes_[static_cast<size_t>(i)].prev)
      steps.push_back(&nodes_[static_cast<size_t>(i)]);
    std::reverse(steps.begin(), steps.end());
    std::string out;
    int pen = penOfView(q_.shown.pen), col = q_.shown.col, row = q_.shown.row;
    for (const Node* n : steps) {
      switch (n->kind) {
        case Node::kBegin:
          break;
        case Node::kClear:
          out += sgrTable().text(pen, n->pen) + "\x1b[2J";
          break;
        case Node::kEraseDown:
          out += moveText(col, row, 1, n->at) + sgrTable().text(pen, n->pen) + "\x1b[J";
          break;
        case Node::kEnter:
        case Node::kJump:
        case Node::kPlace:
          out += moveText(col, row, n->col, n->row);
          break;
        case Node::kWrite: {
          out += sgrTable().text(pen, n->pen);
          uint8_t ch = m_.at(n->at, n->row).ch;
          if (q_.encoding == Encoding::kUtf8) {
            platform::appendUtf8(out, platform::cp437ToUnicode(ch));
          } else {
            out.push_back(static_cast<char>(platform::cp437Printable(ch)));
          }
          break;
        }
        case Node::kEraseLine:
          out += sgrTable().text(pen, n->pen) + "\x1b[K";
          break;
      }
      pen = n->pen;
      col = n->col;
      row = n->row;
    }
    return out;
  }

  const UpdateQuestion& q_;
  const Screen& m_;
  std::vector<int> order_;
  size_t first_count_ = 0;
  bool owned_ = false;
  std::array<std::array<std::unique_ptr<RowFacts>, 9>, kRows + 1> facts_;
  std::array<std::array<int, 9>, kRows + 1> row_lower_ = [] {
    std::array<std::array<int, 9>, kRows + 1> a{};
    for (auto& row : a) row.fill(-1);
    return a;
  }();
  std::vector<int> cost_, node_of_;
  std::vector<Node> nodes_;
  MoveTable move_;
  int best_cost_ = kNever, best_node_ = -1;
};

}  // namespace

UpdateOptimum shortestUpdate(const UpdateQuestion& question, long bound) {
  return Search(question).solve(false, bound);
}

UpdateOptimum shortestFirstRows(const UpdateQuestion& question, long bound) {
  return Search(question).solve(true, bound);
}

bool showsTheSame(const std::string& before, const std::string& reference,
                  const std::string& sequence, Encoding encoding, platform::RowSet rows) {
  hue_test_support::TerminalScreen want, got;
  want.feed(before + reference, encoding);
  got.feed(before + sequence, encoding);
  for (int r = 1; r <= kRows; ++r) {
    if (rows != 0 && !platform::inRowSet(rows, r)) continue;
    if (want.describeRow(r) != got.describeRow(r)) return false;
  }
  return true;
}

Screen screenShown(const hue_test_support::TerminalScreen& terminal, Encoding encoding) {
  Screen screen;
  for (int r = 1; r <= kRows; ++r)
    for (int c = 1; c <= kCols; ++c) {
      VTermScreenCell cell = terminal.cell(r, c);
      bool stated = !VTERM_COLOR_IS_DEFAULT_BG(&cell.bg) || !VTERM_COLOR_IS_DEFAULT_FG(&cell.fg);
      char32_t glyph = terminal.glyph(r, c);
      // Nothing is ever written in the last cell of the bottom row: a blank there was erased
      // with the rest of the screen at most.
      if (!stated || (lastCell(c, r) && glyph == U' ')) continue;
      uint8_t byte = ' ';
      for (int b = 0; b < 256; ++b) {
        uint8_t shown = encoding == Encoding::kUtf8
                            ? static_cast<uint8_t>(b)
                            : platform::cp437Printable(static_cast<uint8_t>(b));
        if (platform::cp437ToUnicode(shown) == glyph && glyph != U' ') {
          byte = static_cast<uint8_t>(b);
          break;
        }
      }
      int fg = terminal.pcForeground(r, c), bg = terminal.pcBackground(r, c);
      screen.put(c, r, byte, static_cast<uint8_t>(fg | (bg << 4) | (cell.attrs.blink ? 0x80 : 0)));
    }
  return screen;
}

TerminalView viewShown(const hue_test_support::TerminalScreen& terminal, Encoding encoding) {
  TerminalView view;
  Screen shown = screenShown(terminal, encoding);
  for (int r = 1; r <= kRows; ++r)
    for (int c = 1; c <= kCols; ++c) view.at(c, r) = shown.at(c, r);
  view.pen = terminal.penAttribute();
  view.col = terminal.cursorCol();
  view.row = terminal.cursorRow();
  return view;
}

}  // namespace hue_bench
