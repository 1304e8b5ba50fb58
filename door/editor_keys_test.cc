#include "door/editor_keys.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "door/editor_screen.h"
#include "door/testing/editor_fixture.h"
#include "platform/sim/rendering_display.h"
#include "tests/support/terminal_screen.h"

namespace door {
namespace {

using testing::addRect;
using testing::addSpan;
using testing::CellSet;
using testing::EditorFixture;

// What a key redraws, as parts of the screen.
enum Drawn : unsigned {
  kNothing = 0,
  kOldName = 1 << 0,   // the color name of the item selected before the key
  kNewName = 1 << 1,   // the color name of the item selected after the key
  kSample = 1 << 2,    // the sample of the selected item (rows 10 and 11 for items 1 and 2)
  kHelpText = 1 << 3,  // the shorter help texts, columns 6-71 of rows 2-5
  kLogo = 1 << 4,      // the logo rows, columns 6-72 of rows 2-5
  kAllItems = 1 << 5,  // names and samples of all eleven items, and the whole preview
  kBanner = 1 << 6,    // row 23, columns 1-77
  kWindow = 1 << 7,    // all of rows 1-24
  kPreview = 1 << 8,   // the selected item's cells of the preview (the bar for items 1 and 2)
};

CellSet cellsOf(unsigned drawn, int old_item, int new_item) {
  CellSet cells;
  auto name = [&](int item) { addSpan(cells, 9 + item, 38, 49); };
  if (drawn & kOldName) name(old_item);
  if (drawn & kNewName) name(new_item);
  if (drawn & kSample) {
    if (new_item == 1 || new_item == 2) {
      addRect(cells, 58, 10, 65, 11);
    } else {
      addSpan(cells, 9 + new_item, 58, 65);
    }
  }
  if (drawn & kHelpText) addRect(cells, 6, 2, 71, 5);
  if (drawn & kLogo) addRect(cells, 6, 2, 72, 5);
  if (drawn & kAllItems) {
    addRect(cells, 38, 9, 49, 19);
    addRect(cells, 58, 9, 65, 19);
    cells.merge(testing::previewCells(-1));
  }
  if (drawn & kPreview) cells.merge(testing::previewCells(new_item));
  if (drawn & kBanner) addSpan(cells, 23, 1, 77);
  if (drawn & kWindow) addRect(cells, 1, 1, 80, 24);
  return cells;
}

struct KeyCase {
  const char* name;
  int16_t item;
  int8_t color;  // of the selected item before the key
  int16_t page;
  uint8_t code;
  uint8_t second;
  int16_t want_item;
  int8_t want_color;  // of the item selected after the key
  int16_t want_page;
  unsigned drawn;
};

class KeyTableTest : public ::testing::TestWithParam<KeyCase> {};

TEST_P(KeyTableTest, ChangesStateAndRedrawsItsCells) {
  const KeyCase& c = GetParam();
  EditorFixture f;
  f.s.currentItem = c.item;
  f.s.helpPage = c.page;
  f.s.record.colors[c.item] = c.color;
  paintEditor(f.s, PaintFull);
  testing::markScreen(f.screen());

  handleKey(f.s, c.code, c.second);

  EXPECT_EQ(f.s.currentItem, c.want_item);
  EXPECT_EQ(f.s.record.colors[c.want_item], c.want_color);
  EXPECT_EQ(f.s.helpPage, c.want_page);
  EXPECT_EQ(testing::writtenCells(f.screen()), cellsOf(c.drawn, c.item, c.want_item));
  EXPECT_FALSE(f.s.doorDone);
  EXPECT_TRUE(f.sim.machine.commands.empty());
  // Whatever was redrawn shows the selection in the default highlight.
  if (c.drawn & (kNewName | kWindow | kAllItems)) {
    EXPECT_EQ(f.screen().at(38, 9 + c.want_item).attr, 0x1F);
  }
  if (c.drawn & kOldName) {
    EXPECT_EQ(f.screen().at(38, 9 + c.item).attr, 0x07);
  }
}

constexpr uint8_t kExt = platform::key::kExtended;
namespace scan = platform::scan;
constexpr uint8_t kF3 = scan::kF1 + 2;
constexpr unsigned kColorDrawn = kNewName | kSample | kPreview;
constexpr unsigned kMoveDrawn = kOldName | kNewName;

INSTANTIATE_TEST_SUITE_P(
    Keys, KeyTableTest,
    ::testing::Values(
        // Item moves wrap; no sample is redrawn.
        KeyCase{"UpOnFirstItem", 0, 7, 0, kExt, scan::kUp, 10, 14, 0, kMoveDrawn},
        KeyCase{"UpOnItem5", 5, 10, 0, kExt, scan::kUp, 4, 14, 0, kMoveDrawn},
        KeyCase{"DownOnLastItem", 10, 14, 0, kExt, scan::kDown, 0, 7, 0, kMoveDrawn},
        KeyCase{"ReturnOnLastItem", 10, 14, 0, 13, 0, 0, 7, 0, kMoveDrawn},
        KeyCase{"ReturnOnItem3", 3, 11, 0, 13, 0, 4, 14, 0, kMoveDrawn},
        // Color steps.
        KeyCase{"RightOnWhite", 3, 15, 0, kExt, scan::kRight, 3, 0, 0, kColorDrawn},
        KeyCase{"SpaceOnWhite", 3, 15, 0, 32, 0, 3, 0, 0, kColorDrawn},
        KeyCase{"SpaceOnRed", 3, 4, 0, 32, 0, 3, 5, 0, kColorDrawn},
        KeyCase{"LeftOnBlack", 3, 0, 0, kExt, scan::kLeft, 3, 15, 0, kColorDrawn},
        KeyCase{"BackspaceOnBlack", 3, 0, 0, 8, 0, 3, 15, 0, kColorDrawn},
        KeyCase{"BackspaceOnCyan", 3, 3, 0, 8, 0, 3, 2, 0, kColorDrawn},
        KeyCase{"InverseTextRedrawsBothSamples", 1, 15, 0, 32, 0, 1, 0, 0, kColorDrawn},
        KeyCase{"InverseBackgroundRedrawsBothSamples", 2, 1, 0, 8, 0, 2, 0, 0, kColorDrawn},
        // Letters, in either case.
        KeyCase{"B", 6, 0, 0, 'B', 0, 6, 1, 0, kColorDrawn},
        KeyCase{"LowerB", 6, 0, 0, 'b', 0, 6, 1, 0, kColorDrawn},
        KeyCase{"LowerC", 6, 4, 0, 'c', 0, 6, 11, 0, kColorDrawn},
        KeyCase{"LowerG", 6, 14, 0, 'g', 0, 6, 2, 0, kColorDrawn},
        KeyCase{"LowerM", 6, 6, 0, 'm', 0, 6, 13, 0, kColorDrawn},
        KeyCase{"LowerR", 6, 9, 0, 'r', 0, 6, 12, 0, kColorDrawn},
        KeyCase{"LowerW", 6, 1, 0, 'w', 0, 6, 15, 0, kColorDrawn},
        KeyCase{"LowerY", 6, 1, 0, 'y', 0, 6, 14, 0, kColorDrawn},
        KeyCase{"LetterOnOutOfRangeStillRedraws", 6, 40, 0, 'G', 0, 6, 40, 0, kColorDrawn},
        // Help box turns: page 2 back to page 0 repaints the logo.
        KeyCase{"F1FromLogo", 4, 14, 0, kExt, scan::kF1, 4, 14, 1, kHelpText | kNewName},
        KeyCase{"CtrlJToColorLetters", 4, 14, 1, 10, 0, 4, 14, 2, kHelpText | kNewName},
        KeyCase{"F1BackToLogo", 4, 14, 2, kExt, scan::kF1, 4, 14, 0, kLogo | kNewName},
        // Banner.
        KeyCase{"Z", 4, 14, 0, 'Z', 0, 4, 14, 0, kBanner | kNewName},
        KeyCase{"LowerZ", 4, 14, 0, 'z', 0, 4, 14, 0, kBanner | kNewName},
        // Keys that do nothing.
        KeyCase{"H", 4, 14, 0, 'H', 0, 4, 14, 0, kNothing},
        KeyCase{"LowerH", 4, 14, 0, 'h', 0, 4, 14, 0, kNothing},
        KeyCase{"SemicolonIsNotF1", 4, 14, 0, ';', 0, 4, 14, 0, kNothing},
        KeyCase{"ExtendedUpperH", 4, 14, 0, kExt, 'H', 3, 11, 0, kMoveDrawn},  // 72 is Up
        KeyCase{"PgUp", 4, 14, 0, kExt, scan::kPgUp, 4, 14, 0, kNothing},
        KeyCase{"Home", 4, 14, 0, kExt, scan::kHome, 4, 14, 0, kNothing},
        KeyCase{"F3", 4, 14, 0, kExt, kF3, 4, 14, 0, kNothing},
        KeyCase{"ExtendedLowerCaseIsNotUpperCased", 4, 14, 0, kExt, 'p', 4, 14, 0, kNothing}),
    [](const ::testing::TestParamInfo<KeyCase>& param_info) { return param_info.param.name; });

// One color step of each item from the first screen (the item selected with Return first):
// the key, and the look the item's sample and its cells of the preview then have.
struct ItemStep {
  int item;
  uint8_t key;
  uint8_t want_attr;
};
constexpr ItemStep kSteps[] = {
    {0, ' ', 0x08},  // Lt Gray to Dk Gray
    {1, ' ', 0x10},  // White to Black: black on blue
    {2, 'Y', 0x6F},  // Blue to Yellow: white on brown, as the console takes a background
    {3, ' ', 0x0C}, {4, ' ', 0x0F}, {5, 'B', 0x00},  // Lt Green to Black: unreadable
    {6, ' ', 0x0D}, {7, ' ', 0x0E}, {8, 'R', 0x04}, {9, ' ', 0x04}, {10, 'C', 0x03},
};

// The first screen with the item selected by Return.
void firstScreenAt(DoorState& s, int item) {
  paintEditor(s, PaintFull);
  for (int i = 0; i < item; ++i) handleKey(s, 13, 0);
}

// The editor of the fixture drawn through the terminal renderer, as a caller's terminal gets it.
struct RenderedEditor {
  EditorFixture f;
  platform::sim::RenderingDisplay display{f.sim.console};
  platform::Platform platform{f.sim.console, display,       f.sim.keyboard,    f.sim.clock,
                              f.sim.files,   f.sim.machine, f.sim.multitasker, f.sim.end};
  DoorState s{platform};
  RenderedEditor() {
    s.config = f.s.config;
    s.record = f.s.record;
  }
};

// On the screen model, the item's name, its sample and its cells of the preview are drawn
// again, the preview's cells in the sample's new look, and nothing else is touched. On a
// terminal that shows the first screen the step is a short update (the name, the sample and a
// few words of the preview, far from a row or the preview redrawn whole), after which the
// terminal shows the screen as drawn.
TEST(ColorStep, EachItemRedrawsItsNameSampleAndPreviewCellsOnlyInAShortUpdate) {
  for (const ItemStep& step : kSteps) {
    SCOPED_TRACE("item " + std::to_string(step.item));
    EditorFixture f;
    firstScreenAt(f.s, step.item);
    platform::Screen before = f.screen();
    testing::markScreen(f.screen());
    handleKey(f.s, step.key, 0);
    CellSet preview = testing::previewCells(step.item);
    ASSERT_FALSE(preview.empty());
    EXPECT_EQ(testing::writtenCells(f.screen()), cellsOf(kColorDrawn, step.item, step.item));
    EXPECT_EQ(f.screen().at(59, 9 + step.item).attr, step.want_attr);
    for (auto [col, row] : preview) {
      EXPECT_EQ(f.screen().at(col, row).ch, before.at(col, row).ch);
      EXPECT_EQ(f.screen().at(col, row).attr, step.want_attr) << "column " << col << " row " << row;
    }

    RenderedEditor e;
    firstScreenAt(e.s, step.item);
    e.display.flush();
    hue_test_support::TerminalScreen terminal;
    terminal.feed(e.display.takeOutput());
    std::vector<VTermScreenCell> shown = terminal.snapshot();
    handleKey(e.s, step.key, 0);
    e.display.flush();
    std::string bytes = e.display.takeOutput();
    EXPECT_LE(bytes.size(), 130u);
    terminal.feed(bytes);
    EXPECT_EQ(terminal.diff(e.f.screen(), platform::Encoding::kUtf8, shown), "");
  }
}

// With the color codes off the preview is in the plain attribute: a step leaves it alone.
TEST(ColorStep, ColorCodesOffLeaveThePreviewAlone) {
  EditorFixture f;
  f.s.caller.displayMode = 'N';
  paintEditor(f.s, PaintFull);
  testing::markScreen(f.screen());
  handleKey(f.s, ' ', 0);
  EXPECT_EQ(testing::writtenCells(f.screen()), cellsOf(kNewName | kSample, 0, 0));
}

TEST(ResetKeys, SetAllElevenDefaultsAndRedrawOnlyTheItems) {
  for (auto [code, second] : {std::pair<uint8_t, uint8_t>{21, 0}, {0, 60}}) {
    EditorFixture f;
    f.s.currentItem = 7;
    f.s.helpPage = 1;
    f.s.config.defaultColors[5] = 300;  // kept as its low 8 bits: 44
    f.s.config.defaultColors[6] = -2;
    f.s.record.colors.fill(9);
    paintEditor(f.s, PaintFull);
    testing::markScreen(f.screen());
    handleKey(f.s, code, second);
    for (int i = 0; i < 11; ++i) {
      int want = i == 5 ? 44 : i == 6 ? -2 : testing::kDefaults[i];
      EXPECT_EQ(f.s.record.colors[i], want) << "item " << i;
    }
    EXPECT_EQ(f.s.currentItem, 7);
    EXPECT_EQ(f.s.helpPage, 1);
    EXPECT_EQ(testing::writtenCells(f.screen()), cellsOf(kAllItems, 7, 7));
  }
}

TEST(CtrlR, RepaintsEverythingAndMakesTheTerminalForget) {
  EditorFixture f;
  f.s.currentItem = 3;
  f.s.helpPage = 2;
  paintEditor(f.s, PaintFull);
  platform::Screen painted = f.screen();
  showBanner(f.s);
  testing::markScreen(f.screen());
  handleKey(f.s, 18, 0);
  EXPECT_EQ(f.sim.display.forgets, 1);
  EXPECT_EQ(testing::writtenCells(f.screen()), cellsOf(kWindow, 3, 3));
  for (int row = 1; row <= 24; ++row) EXPECT_EQ(f.screen().rowText(row), painted.rowText(row));
  EXPECT_EQ(f.screen().text(23, 1, 80), std::string(80, ' '));  // the banner is gone
}

TEST(Banner, VersionInLineCharactersOnRow23) {
  EditorFixture f;
  paintEditor(f.s, PaintFull);
  showBanner(f.s);
  std::string want =
      std::string(9, '\xC4') + " Hueward Version 1.5 " + std::string(46, '\xC4') + " ";
  EXPECT_EQ(f.screen().text(23, 1, 77), want);
  for (int col = 1; col <= 77; ++col) EXPECT_EQ(f.screen().at(col, 23).attr, 0x1F);
  EXPECT_FALSE(f.screen().at(78, 23).ch != ' ' || f.screen().at(78, 23).attr == 0x1F);
}

TEST(Escape, SetsDoorDoneAndHandsTheCurrentColorsOffWithoutDrawing) {
  EditorFixture f;
  paintEditor(f.s, PaintFull);
  f.s.record.colors = {7, 15, 1, 11, 14, 10, 12, 13, 12, 3, -1};
  testing::markScreen(f.screen());
  handleKey(f.s, 27, 0);
  EXPECT_EQ(f.s.doorDone, DoorEnd::kEscape);
  ASSERT_EQ(f.sim.machine.commands.size(), 1u);
  EXPECT_EQ(f.sim.machine.commands[0],
            "echo 7 15 1 11 14 10 12 13 12 3 -1 | /bbs/doors/hueward/HUEPUSH");
  EXPECT_TRUE(testing::writtenCells(f.screen()).empty());
}

// Every letter from every color 0..15, and from values outside the table.
TEST(LetterColors, EveryStartingColor) {
  struct Row {
    uint8_t letter;
    std::array<int, 16> from_color;
  };
  const Row rows[] = {
      {'B', {1, 6, 6, 6, 6, 6, 9, 9, 9, 0, 0, 0, 0, 0, 0, 0}},
      {'C', {3, 3, 3, 11, 11, 11, 11, 11, 11, 11, 11, 3, 3, 3, 3, 3}},
      {'G', {2, 2, 7, 7, 7, 7, 7, 8, 10, 10, 2, 2, 2, 2, 2, 2}},
      {'M', {5, 5, 5, 5, 5, 13, 13, 13, 13, 13, 13, 13, 13, 5, 5, 5}},
      {'R', {4, 4, 4, 4, 12, 12, 12, 12, 12, 12, 12, 12, 4, 4, 4, 4}},
      {'W', {15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15}},
      {'Y', {14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14}},
  };
  for (const Row& row : rows) {
    for (int color = 0; color < 16; ++color) {
      EXPECT_EQ(letterColor(row.letter, static_cast<int8_t>(color)), row.from_color[color])
          << row.letter << " on " << color;
    }
    for (int outside : {-128, -1, 16, 44, 127}) {
      int want = row.letter == 'W' ? 15 : row.letter == 'Y' ? 14 : outside;
      EXPECT_EQ(letterColor(row.letter, static_cast<int8_t>(outside)), want)
          << row.letter << " on " << outside;
    }
  }
}

TEST(LetterColors, RepeatedPressesRunThroughTheirCycles) {
  auto run = [](uint8_t letter, int8_t from, int presses) {
    std::vector<int> seen;
    for (int i = 0; i < presses; ++i) seen.push_back(from = letterColor(letter, from));
    return seen;
  };
  EXPECT_EQ(run('B', 0, 4), (std::vector<int>{1, 6, 9, 0}));
  EXPECT_EQ(run('G', 2, 4), (std::vector<int>{7, 8, 10, 2}));
  EXPECT_EQ(run('C', 3, 2), (std::vector<int>{11, 3}));
  EXPECT_EQ(run('M', 5, 2), (std::vector<int>{13, 5}));
  EXPECT_EQ(run('R', 4, 2), (std::vector<int>{12, 4}));
}

TEST(ColorSteps, SignedEightBitArithmetic) {
  struct Step {
    int from, next, previous;
  };
  const Step steps[] = {
      {0, 1, 15},      {1, 2, 0},    {14, 15, 13}, {15, 0, 14}, {16, 1, 15},    {31, 0, 30},
      {127, 0, 126},  // 127 + 1 wraps to -128, whose remainder by 16 is 0
      {-128, -15, 15}, {-17, 0, 15}, {-2, -1, 15}, {-1, 0, 15}, {-16, -15, 15}, {100, 5, 99},
  };
  for (const Step& st : steps) {
    EXPECT_EQ(nextColor(static_cast<int8_t>(st.from)), st.next) << "next of " << st.from;
    EXPECT_EQ(previousColor(static_cast<int8_t>(st.from)), st.previous)
        << "previous of " << st.from;
  }
}

}  // namespace
}  // namespace door
