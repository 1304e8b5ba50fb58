// The editor's pictures are the real program's output: hue-screenshot runs HUEWARD on a
// pseudo-terminal and writes SVG; read back cell by cell, the pictures must show the items,
// their color names and samples, the help box and the status line in the colors the editor
// draws them in, and the pictures in docs/ must be exactly what hue-screenshot makes now.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace hue_test_support;
namespace fs = std::filesystem;

constexpr int kRows = 25, kCols = 80, kCellWidth = 10, kCellHeight = 20;

// The PC colors the checks name.
const char* const kBlack = "#000000";
const char* const kBlue = "#0000AA";
const char* const kRed = "#AA0000";
const char* const kMagenta = "#AA00AA";
const char* const kLightGray = "#AAAAAA";
const char* const kLightCyan = "#55FFFF";
const char* const kYellow = "#FFFF55";
const char* const kWhite = "#FFFFFF";

struct Cell {
  std::string ch = " ";  // UTF-8
  std::string fg;        // of the character's text or shape; empty for a blank
  std::string bg = kBlack;
};

// An SVG picture read back into cells: background rectangles before the group of characters,
// text runs (one column per character) and shapes (blocks, frame lines) inside it.
class Picture {
 public:
  explicit Picture(const std::string& svg) : cells_(kRows * kCols) {
    size_t group = svg.find("<g ");
    std::string backgrounds = svg.substr(0, group), characters = svg.substr(group);
    const std::regex rect(
        "<rect x=\"(\\d+)\" y=\"(\\d+)\" width=\"(\\d+)\" height=\"(\\d+)\" "
        "fill=\"(#[0-9A-F]{6})\"");
    for (std::sregex_iterator it(backgrounds.begin(), backgrounds.end(), rect), end; it != end;
         ++it) {
      int col = std::stoi((*it)[1]) / kCellWidth, row = std::stoi((*it)[2]) / kCellHeight;
      int width = std::stoi((*it)[3]) / kCellWidth;
      for (int c = col; c < col + width; ++c) at(row, c).bg = (*it)[5];
    }
    const std::regex text(
        "<text x=\"(\\d+)\" y=\"(\\d+)\"[^>]* fill=\"(#[0-9A-F]{6})\">([^<]*)</text>");
    for (std::sregex_iterator it(characters.begin(), characters.end(), text), end; it != end;
         ++it) {
      int col = std::stoi((*it)[1]) / kCellWidth, row = std::stoi((*it)[2]) / kCellHeight;
      for (const std::string& ch : characterList(unescape((*it)[4]))) {
        Cell& cell = at(row, col++);
        cell.ch = ch;
        if (ch != " ") cell.fg = (*it)[3];
      }
    }
    for (std::sregex_iterator it(characters.begin(), characters.end(), rect), end; it != end;
         ++it) {
      Cell& cell = at(std::stoi((*it)[2]) / kCellHeight, std::stoi((*it)[1]) / kCellWidth);
      cell.ch = "block";
      cell.fg = (*it)[5];
    }
    // A frame line's cell is the top left of the points of its path.
    const std::regex path("<path d=\"([^\"]*)\" stroke=\"(#[0-9A-F]{6})\"");
    const std::regex step("([MHV])(\\d+)(?: (\\d+))?");
    for (std::sregex_iterator it(characters.begin(), characters.end(), path), end; it != end;
         ++it) {
      const std::string d = (*it)[1];
      int x = kCols * kCellWidth, y = kRows * kCellHeight;
      for (std::sregex_iterator p(d.begin(), d.end(), step), pend; p != pend; ++p) {
        const std::string kind = (*p)[1];
        if (kind != "V") x = std::min(x, std::stoi((*p)[2]));
        if (kind == "V") y = std::min(y, std::stoi((*p)[2]));
        if (kind == "M") y = std::min(y, std::stoi((*p)[3]));
      }
      Cell& cell = at(y / kCellHeight, x / kCellWidth);
      cell.ch = "line";
      cell.fg = (*it)[2];
    }
  }

  // Row and column from 1.
  const Cell& cell(int row, int col) const { return cells_[(row - 1) * kCols + (col - 1)]; }
  // The characters of columns col.. of a row, as many as text has.
  std::string textAt(int row, int col, size_t count) const {
    std::string out;
    for (size_t i = 0; i < count && col + static_cast<int>(i) <= kCols; ++i) {
      out += cell(row, col + static_cast<int>(i)).ch;
    }
    return out;
  }
  // Every cell of the text in the given foreground and background.
  ::testing::AssertionResult shows(int row, int col, const std::string& text, const char* fg,
                                   const char* bg) const {
    if (textAt(row, col, text.size()) != text) {
      return ::testing::AssertionFailure()
             << "row " << row << " col " << col << " reads \"" << textAt(row, col, text.size())
             << "\", not \"" << text << "\"";
    }
    for (size_t i = 0; i < text.size(); ++i) {
      const Cell& c = cell(row, col + static_cast<int>(i));
      if ((text[i] != ' ' && c.fg != fg) || c.bg != bg) {
        return ::testing::AssertionFailure()
               << "\"" << text << "\" at row " << row << " col " << col + i << ": " << c.fg
               << " on " << c.bg << ", not " << fg << " on " << bg;
      }
    }
    return ::testing::AssertionSuccess();
  }

 private:
  Cell& at(int row, int col) { return cells_[static_cast<size_t>(row * kCols + col)]; }
  static std::string unescape(std::string s) {
    for (auto [from, to] :
         std::map<std::string, std::string>{{"&lt;", "<"}, {"&gt;", ">"}, {"&amp;", "&"}}) {
      for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + 1)) {
        s.replace(at, from.size(), to);
      }
    }
    return s;
  }
  // UTF-8 text split into its characters.
  static std::vector<std::string> characterList(const std::string& s) {
    std::vector<std::string> out;
    for (size_t i = 0; i < s.size();) {
      size_t n = 1;
      while (i + n < s.size() && (static_cast<unsigned char>(s[i + n]) & 0xC0) == 0x80) ++n;
      out.push_back(s.substr(i, n));
      i += n;
    }
    return out;
  }
  std::vector<Cell> cells_;
};

class Screenshots : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(program("hue-screenshot"))) << "hue-screenshot is not built";
    Launch l;
    l.argv = {program("hue-screenshot"), binDir(), tmp_.path()};
    Result r = run(l);
    ASSERT_EQ(r.code, 0) << r.output;
  }
  std::string made(const std::string& name) { return readText(tmp_ / name); }
  TempDir tmp_;
};

TEST_F(Screenshots, ThePicturesShowTheEditorInItsColors) {
  Picture editor(made("editor.svg"));
  // The eleven items: number in magenta, label in light cyan, the color name (the first one
  // highlighted in the defaults' inverse colors, white on blue) and the sample in its color.
  const char* labels[] = {"Normal Text Color",
                          "Inverse Text Color",
                          "Inverse Background Color",
                          "Command Color",
                          "Subboard Highlight Color",
                          "Heading Color",
                          "Input/Chat Mode Color",
                          "Special Messages Color",
                          "Error Messages Color",
                          "Alternate Color",
                          "Prompt Color"};
  for (int item = 0; item < 11; ++item) {
    std::string number = std::to_string(item + 1) + ".";
    EXPECT_TRUE(
        editor.shows(9 + item, 6 - static_cast<int>(number.size()), number, kMagenta, kBlack));
    EXPECT_TRUE(editor.shows(9 + item, 7, labels[item], kLightCyan, kBlack));
  }
  EXPECT_TRUE(editor.shows(9, 38, " Lt Gray    ", kWhite, kBlue));
  EXPECT_TRUE(editor.shows(10, 38, " White      ", kLightGray, kBlack));
  EXPECT_TRUE(editor.shows(13, 38, " Yellow     ", kLightGray, kBlack));
  EXPECT_TRUE(editor.shows(10, 58, " Sample ", kWhite, kBlue));  // Inverse Text on Inverse Bg
  EXPECT_TRUE(editor.shows(11, 58, " Sample ", kWhite, kBlue));
  EXPECT_TRUE(editor.shows(13, 58, " Sample ", kYellow, kBlack));  // Subboard Highlight 14
  EXPECT_TRUE(editor.shows(7, 4, "The Demo BBS", "#55FF55", kBlack));
  EXPECT_TRUE(editor.shows(22, 1, "   Press ESC when done    Press F1/^J for Help", kWhite, kBlue));
  EXPECT_TRUE(editor.shows(25, 1, " User: DEMO CALLER", kWhite, kBlue));
  // The logo's first letter is red blocks from column 10, in the white frame.
  EXPECT_EQ(editor.cell(2, 10).ch, "block");
  EXPECT_EQ(editor.cell(2, 10).fg, kRed);
  for (int col : {4, 5, 72, 73}) {
    EXPECT_EQ(editor.cell(1, col).ch, "line") << col;
    EXPECT_EQ(editor.cell(1, col).fg, kWhite) << col;
  }
  EXPECT_EQ(editor.cell(3, 73).ch, "line");

  Picture keys(made("editor-keys.svg"));
  EXPECT_TRUE(keys.shows(3, 40, "F2/^U - Reset to SL Colors", kLightCyan, kBlack));
  Picture colors(made("editor-colors.svg"));
  EXPECT_TRUE(colors.shows(3, 7, "G - Green, Grey, Dk Grey, Lt Green", kLightCyan, kBlack));
}

// The pictures the README and the guide show are the program's output as it is now (make
// screenshot makes them anew after a change to the screen).
TEST_F(Screenshots, TheDocsPicturesAreWhatTheProgramShowsNow) {
  for (const char* name : {"editor.svg", "editor-keys.svg", "editor-colors.svg"}) {
    std::vector<uint8_t> committed = readFile(std::string(HUE_SOURCE_DIR) + "/docs/" + name);
    EXPECT_TRUE(committed == readFile(tmp_ / name))
        << "docs/" << name << " is not what the door shows now: run make screenshot";
  }
}

}  // namespace
