#include "tests/support/golden.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

#include "platform/cp437.h"

#ifndef HUE_GOLDEN_DIR
#error "HUE_GOLDEN_DIR names the directory of the golden files"
#endif

namespace hue_test_support {

namespace {

std::u32string decodeUtf8(std::string_view s) {
  std::u32string out;
  for (size_t i = 0; i < s.size();) {
    auto b = static_cast<uint8_t>(s[i]);
    int extra = b < 0x80 ? 0 : (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : 3;
    char32_t c = extra == 0 ? b : extra == 1 ? (b & 0x1F) : extra == 2 ? (b & 0x0F) : (b & 0x07);
    for (int k = 1; k <= extra && i + static_cast<size_t>(k) < s.size(); ++k) {
      c = (c << 6) | (static_cast<uint8_t>(s[i + static_cast<size_t>(k)]) & 0x3F);
    }
    out.push_back(c);
    i += static_cast<size_t>(extra) + 1;
  }
  return out;
}

std::string encodeUtf8(const std::u32string& s) {
  std::string out;
  for (char32_t c : s) platform::appendUtf8(out, c);
  return out;
}

std::vector<std::string> words(std::string_view s) {
  std::vector<std::string> out;
  std::istringstream in{std::string(s)};
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

std::string joined(const std::vector<std::string>& items) {
  std::string out;
  for (const std::string& item : items) out += (out.empty() ? "" : " ") + item;
  return out;
}

// The code page 437 byte of a glyph: the printable byte that shows it, else the control byte.
uint8_t cp437Of(char32_t glyph) {
  static const std::map<char32_t, uint8_t> bytes = [] {
    std::map<char32_t, uint8_t> m;
    for (int b = 32; b < 256 + 32; ++b) {
      m.emplace(platform::cp437ToUnicode(static_cast<uint8_t>(b & 0xFF)), b & 0xFF);
    }
    return m;
  }();
  auto it = bytes.find(glyph);
  return it == bytes.end() ? '?' : it->second;
}

bool isBlank(char32_t c) {
  return c == U' ' || c == 0xA0;
}

std::string hex(char32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(v));
  return buf;
}

class Reports {
 public:
  explicit Reports(int max) : max_(max) {}
  void add(int row, int col, const std::string& what) {
    if (count_++ < max_) out_ << "row " << row << " column " << col << ": " << what << "\n";
  }
  void add(const std::string& what) {
    if (count_++ < max_) out_ << what << "\n";
  }
  std::string text() {
    if (count_ > max_) out_ << "... " << count_ << " differences\n";
    return out_.str();
  }

 private:
  int max_, count_ = 0;
  std::ostringstream out_;
};

}  // namespace

std::string GoldenScreen::configText() const {
  return heading + "\n\n\n" + defaults + "\n";
}

std::string GoldenScreen::keyBytes() const {
  std::string out;
  for (const std::string& k : keys) out += keyBytesOf(k);
  return out;
}

std::string GoldenScreen::rowUtf8(int row) const {
  return encodeUtf8(text[static_cast<size_t>(row - 1)]);
}

std::string GoldenScreen::cp437Text(int row, int from_col, int to_col) const {
  std::string out;
  for (int c = from_col; c <= to_col; ++c) {
    out.push_back(
        static_cast<char>(cp437Of(text[static_cast<size_t>(row - 1)][static_cast<size_t>(c - 1)])));
  }
  return out;
}

std::string GoldenScreen::fileText() const {
  std::string out;
  for (const std::string& c : comments) out += "# " + c + "\n";
  out += "heading: " + heading + "\n";
  out += "defaults: " + defaults + "\n";
  out += "options:" + (options.empty() ? "" : " " + joined(options)) + "\n";
  out += "keys:" + (keys.empty() ? "" : " " + joined(keys)) + "\n";
  out += std::string("full paint: ") + (full_paint ? "yes" : "no") + "\n";
  if (rows != kRows) out += "rows: " + std::to_string(rows) + "\n";
  out += "cursor: " + std::to_string(cursor_row) + " " + std::to_string(cursor_col) + "\n";
  out += "text:\n";
  for (int r = 1; r <= kRows; ++r) out += "|" + rowUtf8(r) + "|\n";
  out += "attributes:\n";
  for (const auto& row : attr) {
    for (int a : row) {
      char buf[4];
      std::snprintf(buf, sizeof buf, "%02X", a & 0xFF);
      out += a == kNeverWritten ? std::string("..") : std::string(buf);
    }
    out += "\n";
  }
  return out;
}

std::string keyBytesOf(std::string_view key_name) {
  static const std::map<std::string, std::string, std::less<>> kKeys = {
      {"F1", "\x1bOP"},   {"Right", "\x1b[C"}, {"Left", "\x1b[D"}, {"Up", "\x1b[A"},
      {"Down", "\x1b[B"}, {"Ctrl-R", "\x12"},  {"Space", " "},     {"Esc", "\x1b"},
  };
  auto it = kKeys.find(key_name);
  if (it != kKeys.end()) return it->second;
  if (key_name.size() == 1 && key_name[0] > ' ' && key_name[0] < 127) return std::string(key_name);
  throw std::runtime_error("no such key: " + std::string(key_name));
}

std::string goldenPath(std::string_view name) {
  return std::string(HUE_GOLDEN_DIR) + "/" + std::string(name) + ".txt";
}

std::vector<std::string> goldenNames() {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(HUE_GOLDEN_DIR)) {
    if (entry.path().extension() == ".txt") names.push_back(entry.path().stem().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

GoldenScreen loadGolden(std::string_view name, bool with_screen) {
  std::ifstream in(goldenPath(name), std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + goldenPath(name));
  GoldenScreen g;
  g.name = name;
  auto bad = [&](const std::string& why) {
    return std::runtime_error(goldenPath(name) + ": " + why);
  };
  std::string line;
  while (std::getline(in, line)) {
    if (line.starts_with("# ")) {
      g.comments.push_back(line.substr(2));
      continue;
    }
    size_t colon = line.find(':');
    if (colon == std::string::npos) throw bad("a line that is no field: " + line);
    std::string key = line.substr(0, colon);
    std::string value = line.substr(colon + 1);
    if (value.starts_with(" ")) value.erase(0, 1);
    if (key == "heading") {
      g.heading = value;
    } else if (key == "defaults") {
      g.defaults = value;
    } else if (key == "options") {
      g.options = words(value);
    } else if (key == "keys") {
      g.keys = words(value);
    } else if (key == "full paint") {
      g.full_paint = value == "yes";
    } else if (key == "rows") {
      g.rows = std::stoi(value);
      if (g.rows != 24 && g.rows != GoldenScreen::kRows) throw bad("rows: 24 or 25");
    } else if (key == "cursor") {
      std::vector<std::string> rc = words(value);
      if (rc.size() != 2) throw bad("cursor: row and column");
      g.cursor_row = std::stoi(rc[0]);
      g.cursor_col = std::stoi(rc[1]);
    } else if (key == "text") {
      if (!with_screen) break;
      for (int r = 0; r < GoldenScreen::kRows; ++r) {
        if (!std::getline(in, line)) throw bad("fewer than 25 text rows");
        std::u32string row = decodeUtf8(line);
        if (row.size() != GoldenScreen::kCols + 2 || row.front() != U'|' || row.back() != U'|') {
          throw bad("text row " + std::to_string(r + 1) + " is not 80 characters between bars");
        }
        g.text[static_cast<size_t>(r)] = row.substr(1, GoldenScreen::kCols);
      }
    } else if (key == "attributes") {
      for (int r = 0; r < GoldenScreen::kRows; ++r) {
        if (!std::getline(in, line) || line.size() != 2 * GoldenScreen::kCols) {
          throw bad("attribute row " + std::to_string(r + 1) + " is not 80 attributes");
        }
        for (int c = 0; c < GoldenScreen::kCols; ++c) {
          std::string cell = line.substr(static_cast<size_t>(2 * c), 2);
          g.attr[static_cast<size_t>(r)][static_cast<size_t>(c)] =
              cell == ".." ? GoldenScreen::kNeverWritten : std::stoi(cell, nullptr, 16);
        }
      }
    } else {
      throw bad("unknown field " + key);
    }
  }
  if (with_screen && g.text[0].empty()) throw bad("no text");
  return g;
}

GoldenScreen withScreen(GoldenScreen golden, const platform::Screen& model, int cursor_row,
                        int cursor_col) {
  for (int r = 1; r <= GoldenScreen::kRows; ++r) {
    std::u32string row;
    for (int c = 1; c <= GoldenScreen::kCols; ++c) {
      const platform::Cell& cell = model.at(c, r);
      row.push_back(platform::cp437ToUnicode(cell.ch));
      golden.attr[static_cast<size_t>(r - 1)][static_cast<size_t>(c - 1)] =
          cell.written ? cell.attr : GoldenScreen::kNeverWritten;
    }
    golden.text[static_cast<size_t>(r - 1)] = row;
  }
  golden.cursor_row = cursor_row;
  golden.cursor_col = cursor_col;
  return golden;
}

std::string diffModel(const platform::Screen& model, int cursor_row, int cursor_col,
                      const GoldenScreen& golden, int max_reports) {
  Reports reports(max_reports);
  for (int r = 1; r <= GoldenScreen::kRows; ++r) {
    for (int c = 1; c <= GoldenScreen::kCols; ++c) {
      const platform::Cell& cell = model.at(c, r);
      char32_t want = golden.text[static_cast<size_t>(r - 1)][static_cast<size_t>(c - 1)];
      int want_attr = golden.attr[static_cast<size_t>(r - 1)][static_cast<size_t>(c - 1)];
      char32_t got = platform::cp437ToUnicode(cell.ch);
      if (want_attr == GoldenScreen::kNeverWritten) {
        if (cell.written) reports.add(r, c, "written, the golden file has it never written");
      } else if (!cell.written) {
        reports.add(r, c, "never written");
      } else if (got != want) {
        reports.add(r, c, "glyph " + hex(got) + ", the golden file has " + hex(want));
      } else if (cell.attr != want_attr) {
        reports.add(r, c,
                    "attribute " + std::to_string(cell.attr) + ", the golden file has " +
                        std::to_string(want_attr));
      }
    }
  }
  if (cursor_row != golden.cursor_row || cursor_col != golden.cursor_col) {
    reports.add("cursor at row " + std::to_string(cursor_row) + " column " +
                std::to_string(cursor_col) + ", the golden file has row " +
                std::to_string(golden.cursor_row) + " column " + std::to_string(golden.cursor_col));
  }
  return reports.text();
}

std::string diffTerminal(const TerminalScreen& terminal, const GoldenScreen& golden, int rows,
                         bool check_cursor, int max_reports) {
  Reports reports(max_reports);
  for (int r = 1; r <= rows; ++r) {
    for (int c = 1; c <= GoldenScreen::kCols; ++c) {
      char32_t want = golden.text[static_cast<size_t>(r - 1)][static_cast<size_t>(c - 1)];
      int attr = golden.attr[static_cast<size_t>(r - 1)][static_cast<size_t>(c - 1)];
      VTermScreenCell cell = terminal.cell(r, c);
      char32_t got = terminal.glyph(r, c);
      if (attr == GoldenScreen::kNeverWritten) {
        // Blank, as the terminal had it or erased with the whole screen at a full paint.
        if (!isBlank(got)) reports.add(r, c, "drawn on, never written");
        continue;
      }
      if (got != want && !(isBlank(got) && isBlank(want))) {
        reports.add(r, c, "glyph " + hex(got) + ", the golden file has " + hex(want));
      } else if (terminal.pcBackground(r, c) != ((attr >> 4) & 7)) {
        reports.add(r, c,
                    "background " + std::to_string(terminal.pcBackground(r, c)) +
                        ", the golden file has attribute " + std::to_string(attr));
      } else if (!isBlank(want) && (terminal.pcForeground(r, c) != (attr & 0x0F) ||
                                    (cell.attrs.blink != 0) != ((attr & 0x80) != 0))) {
        reports.add(r, c,
                    "foreground " + std::to_string(terminal.pcForeground(r, c)) +
                        (cell.attrs.blink ? " blinking" : "") + ", the golden file has attribute " +
                        std::to_string(attr));
      }
    }
  }
  if (check_cursor &&
      (terminal.cursorRow() != golden.cursor_row || terminal.cursorCol() != golden.cursor_col)) {
    reports.add("cursor at row " + std::to_string(terminal.cursorRow()) + " column " +
                std::to_string(terminal.cursorCol()) + ", the golden file has row " +
                std::to_string(golden.cursor_row) + " column " + std::to_string(golden.cursor_col));
  }
  return reports.text();
}

void paintGolden(platform::Console& console, const GoldenScreen& golden) {
  // Positioned drawing from here on (a stream before it would take these cells as shown).
  console.window(1, 1, platform::Screen::kColumns, platform::Screen::kRows);
  platform::Screen& screen = console.screen();
  for (int r = 1; r <= GoldenScreen::kRows; ++r) {
    for (int c = 1; c <= GoldenScreen::kCols; ++c) {
      int attr = golden.attr[static_cast<size_t>(r - 1)][static_cast<size_t>(c - 1)];
      if (attr == GoldenScreen::kNeverWritten) continue;
      screen.put(c, r, cp437Of(golden.text[static_cast<size_t>(r - 1)][static_cast<size_t>(c - 1)]),
                 static_cast<uint8_t>(attr));
    }
  }
  console.gotoXY(golden.cursor_col, golden.cursor_row);
}

}  // namespace hue_test_support
