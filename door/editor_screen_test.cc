#include "door/editor_screen.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "door/editor_test_support.h"

namespace door {
namespace {

using testing::addRect;
using testing::addSpan;
using testing::CellSet;
using testing::cp437;
using testing::EditorFixture;

// The logo as it should look, columns 10 to 72 of rows 2 to 5.
const std::array<const char*, 4> kLogoArt = {
    "██   ██ ██   ██ ██▀▀▀▀ ██   ██ ▄█▀▀▀█▄       ██▀▀▀█▄ ██▀▀▀█▄   ",
    "██▄▄▄██ ██   ██ ██▄▄▄  ██ ▄ ██ ██▄▄▄██ ▄▄▄▄▄ ██▄▄▄█▀ ██   ██   ",
    "██▀▀▀██ ██   ██ ██▀▀▀  ██▄█▄██ ██▀▀▀██ ▀▀▀▀▀ ██▀▀█▄  ██   ██   ",
    "██   ██ ▀█████▀ ██▄▄▄▄ ██▀ ▀██ ██   ██       ██   ██ ██▄▄▄█▀   ",
};

// The color of each logo column: red, light red, yellow, light green, light cyan, the
// light-blue bar, blue, magenta.
uint8_t logoColor(int col) {
  static const std::array<std::pair<int, uint8_t>, 8> starts = {
      {{10, 4}, {18, 12}, {26, 14}, {33, 10}, {41, 11}, {49, 9}, {55, 1}, {63, 5}}};
  uint8_t color = 0;
  for (const auto& [from, c] : starts)
    if (col >= from) color = c;
  return color;
}

const std::array<std::array<const char*, 4>, 2> kBoxPages = {{
    {" Left/Backspace - Previous Color     ^R  - Redraw Screen            ",
     " Right/Spacebar - Next Color       F2/^U - Reset to SL Colors       ",
     "      Up        - Cursor Up                                         ",
     "  Down/Return   - Cursor Down      F1/^J - More Help                "},
    {"  B - Black, Blue, Brown, Lt Blue         Y - Yellow                ",
     "  G - Green, Grey, Dk Grey, Lt Green      W - White                 ",
     "  R - Red, Lt Red                         C - Cyan, Lt Cyan         ",
     "  M - Magenta, Lt Magenta                                           "},
}};

const std::array<const char*, 16> kNames = {
    " Black      ", " Blue       ", " Green      ", " Cyan       ", " Red        ", " Magenta    ",
    " Brown      ", " Lt Gray    ", " Dk Gray    ", " Lt Blue    ", " Lt Green   ", " Lt Cyan    ",
    " Lt Red     ", " Lt Magenta ", " Yellow     ", " White      "};

const std::array<const char*, 11> kLabels = {
    " Normal Text Color .............", " Inverse Text Color ............",
    " Inverse Background Color ......", " Command Color .................",
    " Subboard Highlight Color ......", " Heading Color .................",
    " Input/Chat Mode Color .........", " Special Messages Color ........",
    " Error Messages Color ..........", " Alternate Color ...............",
    " Prompt Color .................."};

// The expected screen, rows 1 to 24, written cell by cell from the layout.
struct Reference {
  std::array<platform::Cell, 80 * 24> cells;
  platform::Cell& at(int col, int row) { return cells[(row - 1) * 80 + (col - 1)]; }
  void text(int col, int row, const std::string& t, uint8_t attr) {
    for (char c : t) at(col++, row) = platform::Cell{static_cast<uint8_t>(c), attr, true};
  }
};

std::string nameOf(int color) {
  return color >= 0 && color <= 15 ? kNames[color] : " ??         ";
}

// mode_n: the color codes are off, so every text drawn through them is in `plain`.
Reference fullPaintReference(const DoorState& s, uint8_t start_attr) {
  bool mode_n = s.caller.displayMode == 'N';
  uint8_t plain = start_attr & 0x8F;  // background black, the rest as it was
  auto code = [&](uint8_t color) { return mode_n ? plain : color; };
  Reference r;
  for (int row = 1; row <= 24; ++row) r.text(1, row, std::string(80, ' '), plain);
  uint8_t frame = code(0x0F);
  r.text(1, 1, "   " + cp437("┌") + std::string(68, '\xC4') + cp437("┐"), frame);
  for (int row = 2; row <= 5; ++row) {
    r.text(1, row, "   " + cp437("│"), frame);
    if (s.helpPage == 0) {
      r.text(5, row, "     ", frame);
      std::string art = cp437(kLogoArt[row - 2]);
      for (int col = 10; col <= 72; ++col)
        r.text(col, row, std::string(1, art[col - 10]), code(logoColor(col)));
    } else {
      r.text(5, row, kBoxPages[s.helpPage - 1][row - 2], code(0x0B));
    }
    r.text(73, row, cp437("│"), frame);
  }
  r.text(1, 6, "   " + cp437("└") + std::string(68, '\xC4') + cp437("┘"), frame);
  std::string title = s.config.titleText.substr(0, 56);
  r.text(1, 7, "   ", code(0x0F));
  r.text(4, 7, title, code(0x0A));
  r.text(4 + static_cast<int>(title.size()), 7, " ", code(0x0F));
  r.text(5 + static_cast<int>(title.size()), 7, "Screen Colors Setup", code(0x0B));
  for (int item = 0; item < 11; ++item) {
    int row = 9 + item;
    std::string number = (item < 9 ? "   " : "  ") + std::to_string(item + 1) + ".";
    r.text(1, row, number, code(0x05));
    r.text(6, row, kLabels[item], code(0x0B));
    const auto& d = s.config.defaultColors;
    uint8_t name_attr = item == s.currentItem
                            ? static_cast<uint8_t>((d[1] & 0x8F) | (d[2] & 7) << 4)
                            : static_cast<uint8_t>(d[0] & 0x8F);
    r.text(38, row, nameOf(s.record.colors[item]), name_attr);
    int fg = s.record.colors[item == 2 ? 1 : item] & 0x0F;
    int bg = (item == 1 || item == 2) ? (s.record.colors[2] & 7) : 0;
    r.text(58, row, " Sample ", static_cast<uint8_t>(fg | bg << 4));
  }
  r.text(1, 22, "   Press ESC when done    Press F1/^J for Help    Press ^R to Redraw Screen  ",
         0x1F);
  return r;
}

void expectScreen(const platform::Screen& screen, Reference& ref, const CellSet* only = nullptr) {
  int mismatches = 0;
  for (int row = 1; row <= 24; ++row) {
    for (int col = 1; col <= 80; ++col) {
      if (only && !only->count({col, row})) continue;
      const platform::Cell& got = screen.at(col, row);
      const platform::Cell& want = ref.at(col, row);
      if (got.ch != want.ch || got.attr != want.attr) {
        if (++mismatches <= 10) {
          ADD_FAILURE() << "column " << col << " row " << row << ": got char " << int(got.ch)
                        << " attr " << int(got.attr) << ", want char " << int(want.ch) << " attr "
                        << int(want.attr);
        }
      }
    }
  }
  EXPECT_EQ(mismatches, 0);
}

struct PaintCase {
  const char* name;
  int16_t help_page;
  char display_mode;
  int16_t current_item;
  uint8_t start_attr;
  std::array<int8_t, 11> colors;
};

class FullPaintTest : public ::testing::TestWithParam<PaintCase> {};

TEST_P(FullPaintTest, MatchesTheLayoutCellByCell) {
  const PaintCase& c = GetParam();
  EditorFixture f;
  f.s.helpPage = c.help_page;
  f.s.caller.displayMode = c.display_mode;
  f.s.currentItem = c.current_item;
  f.s.record.colors = c.colors;
  f.sim.console.setTextAttr(c.start_attr);
  paintEditor(f.s, PaintFull);
  Reference ref = fullPaintReference(f.s, c.start_attr);
  expectScreen(f.screen(), ref);
  EXPECT_EQ(f.sim.console.whereX(), 1);
  EXPECT_EQ(f.sim.console.whereY(), 23);
  EXPECT_EQ(f.sim.console.textAttr(), 0x0F);
  EXPECT_EQ(f.s.helpPage, c.help_page);  // a full paint keeps the page and the selection
  EXPECT_EQ(f.s.currentItem, c.current_item);
}

constexpr std::array<int8_t, 11> kFirstVisit = {7, 15, 1, 11, 14, 10, 12, 13, 12, 3, 14};
// Item 0 black (an invisible sample), items 1 and 2 changed (item 2 bright: a blue background).
constexpr std::array<int8_t, 11> kChanged = {0, 14, 9, 3, 4, 5, 6, 7, 8, 15, 2};

INSTANTIATE_TEST_SUITE_P(
    Pages, FullPaintTest,
    ::testing::Values(PaintCase{"LogoFirstVisit", 0, 'C', 0, 0x07, kFirstVisit},
                      PaintCase{"KeySummary", 1, 'C', 4, 0x07, kChanged},
                      PaintCase{"ColorLetters", 2, 'C', 10, 0x1E, kChanged},
                      PaintCase{"DisplayModeN", 0, 'N', 2, 0x0E, kChanged},
                      PaintCase{"DisplayModeNColorLetters", 2, 'N', 0, 0x8C, kFirstVisit}),
    [](const ::testing::TestParamInfo<PaintCase>& param_info) { return param_info.param.name; });

CellSet itemCells() {
  CellSet cells;
  for (int row = 9; row <= 19; ++row) {
    addSpan(cells, row, 38, 49);
    addSpan(cells, row, 58, 65);
  }
  return cells;
}

TEST(PaintItems, RedrawsOnlyNamesAndSamples) {
  EditorFixture f;
  f.s.helpPage = 1;
  f.s.currentItem = 3;
  paintEditor(f.s, PaintFull);
  f.s.record.colors = kChanged;
  testing::markScreen(f.screen());
  paintEditor(f.s, PaintItems);
  CellSet expected = itemCells();
  EXPECT_EQ(testing::writtenCells(f.screen()), expected);
  Reference ref = fullPaintReference(f.s, 0x07);
  expectScreen(f.screen(), ref, &expected);
}

TEST(PaintLogo, RedrawsOnlyTheLogoRowsInsideTheFrame) {
  EditorFixture f;
  f.s.helpPage = 0;
  paintEditor(f.s, PaintFull);
  testing::markScreen(f.screen());
  f.sim.console.setTextAttr(0x3C);
  paintEditor(f.s, PaintLogo);
  CellSet expected;
  addRect(expected, 6, 2, 72, 5);
  EXPECT_EQ(testing::writtenCells(f.screen()), expected);
  Reference ref = fullPaintReference(f.s, 0x07);
  CellSet logo;
  addRect(logo, 10, 2, 72, 5);
  expectScreen(f.screen(), ref, &logo);
  for (int row = 2; row <= 5; ++row) {
    EXPECT_EQ(f.screen().text(row, 6, 9), "    ");
    // The first row starts in the foreground it met, on black; the others in the last
    // letter's magenta.
    EXPECT_EQ(f.screen().at(6, row).attr, row == 2 ? 0x0C : 0x05);
  }
}

TEST(CycleHelpPage, DrawsTheShorterTextsAndNothingOnTheWayBack) {
  EditorFixture f;
  paintEditor(f.s, PaintFull);
  CellSet texts;
  addRect(texts, 6, 2, 71, 5);

  testing::markScreen(f.screen());
  cycleHelpPage(f.s);
  EXPECT_EQ(f.s.helpPage, 1);
  EXPECT_EQ(testing::writtenCells(f.screen()), texts);
  EXPECT_EQ(f.screen().text(2, 6, 71),
            "Left/Backspace - Previous Color     ^R  - Redraw Screen           ");
  EXPECT_EQ(f.screen().text(5, 6, 71),
            " Down/Return   - Cursor Down      F1/^J - More Help               ");
  EXPECT_EQ(f.screen().at(6, 2).attr, 0x0B);

  testing::markScreen(f.screen());
  cycleHelpPage(f.s);
  EXPECT_EQ(f.s.helpPage, 2);
  EXPECT_EQ(testing::writtenCells(f.screen()), texts);
  EXPECT_EQ(f.screen().text(2, 6, 71),
            " B - Black, Blue, Brown, Lt Blue        Y - Yellow                ");
  EXPECT_EQ(f.screen().at(46, 2).ch, 'Y');  // one column left of the full paint's
  EXPECT_EQ(f.screen().at(7, 3).ch, 'G');

  testing::markScreen(f.screen());
  cycleHelpPage(f.s);
  EXPECT_EQ(f.s.helpPage, 0);
  EXPECT_TRUE(testing::writtenCells(f.screen()).empty());
}

TEST(FullPaint, ColorLettersPageHasRightEntriesInColumn47) {
  EditorFixture f;
  f.s.helpPage = 2;
  paintEditor(f.s, PaintFull);
  EXPECT_EQ(f.screen().at(47, 2).ch, 'Y');
  EXPECT_EQ(f.screen().at(47, 3).ch, 'W');
  EXPECT_EQ(f.screen().at(47, 4).ch, 'C');
  EXPECT_EQ(f.screen().at(7, 2).ch, 'B');
}

TEST(Heading, TitleIsPlainTextCutTo56Characters) {
  EditorFixture f;
  f.s.config.titleText = "\\rdRed " + std::string(60, 'x');
  paintEditor(f.s, PaintFull);
  std::string shown = f.s.config.titleText.substr(0, 56);
  EXPECT_EQ(f.screen().text(7, 4, 59), shown);
  EXPECT_EQ(f.screen().at(4, 7).attr, 0x0A);  // the backslash is shown, light green
  EXPECT_EQ(f.screen().text(7, 60, 80), " Screen Colors Setup ");
  EXPECT_EQ(f.screen().at(80, 7).attr, 0x07);  // column 80 stays as cleared
  Reference ref = fullPaintReference(f.s, 0x07);
  expectScreen(f.screen(), ref);  // labels still on rows 9-19
}

TEST(ItemDrawing, ColorOutsideTheTableShowsQuestionMarksAndLowFourBits) {
  EditorFixture f;
  f.s.record.colors[4] = -3;  // low four bits 13
  f.s.record.colors[5] = 20;  // low four bits 4
  f.s.record.colors[2] = -128;
  paintEditor(f.s, PaintFull);
  EXPECT_EQ(f.screen().text(13, 38, 49), " ??         ");
  EXPECT_EQ(f.screen().text(14, 38, 49), " ??         ");
  EXPECT_EQ(f.screen().at(58, 13).attr, 0x0D);
  EXPECT_EQ(f.screen().at(58, 14).attr, 0x04);
  EXPECT_EQ(f.screen().at(58, 10).attr, 0x0F);  // background 0x80 & 7 = black
  Reference ref = fullPaintReference(f.s, 0x07);
  expectScreen(f.screen(), ref);
}

TEST(ItemDrawing, InverseItemsDrawBothSamples) {
  for (int item : {1, 2}) {
    EditorFixture f;
    paintEditor(f.s, PaintFull);
    f.s.record.colors[2] = 9;
    testing::markScreen(f.screen());
    drawSample(f.s, item);
    CellSet expected;
    addRect(expected, 58, 10, 65, 11);
    EXPECT_EQ(testing::writtenCells(f.screen()), expected) << "item " << item;
    EXPECT_EQ(f.screen().at(58, 11).attr, 0x1F);  // white on blue: 9 as a background is 1
  }
}

}  // namespace
}  // namespace door
