#include "door/editor_screen.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "door/door.h"
#include "door/testing/editor_fixture.h"
#include "tests/support/golden.h"
#include "tests/support/temp_dir.h"
#include "tests/support/user_files.h"

namespace door {
namespace {

using testing::addRect;
using testing::addSpan;
using testing::CellSet;
using testing::EditorFixture;

// The texts of the layout as the golden files hold them (each file is checked against what
// the editor's code draws, in EditorGolden below): the frame and the logo of the first screen,
// the help box's pages as a full paint draws them, the item numbers and labels and the bottom
// line. The attributes of a full paint under other states are worked out here.
const hue_test_support::GoldenScreen& golden(const std::string& name) {
  static std::map<std::string, hue_test_support::GoldenScreen> loaded;
  auto it = loaded.find(name);
  if (it == loaded.end()) it = loaded.emplace(name, hue_test_support::loadGolden(name)).first;
  return it->second;
}

const std::array<const char*, 16> kNames = {
    " Black      ", " Blue       ", " Green      ", " Cyan       ", " Red        ", " Magenta    ",
    " Brown      ", " Lt Gray    ", " Dk Gray    ", " Lt Blue    ", " Lt Green   ", " Lt Cyan    ",
    " Lt Red     ", " Lt Magenta ", " Yellow     ", " White      "};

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
  // An item's sample: its color on black; items 1 and 2 the inverse text on the inverse
  // background.
  auto sampleAttr = [&](int item) {
    int fg = s.record.colors[item == 2 ? 1 : item] & 0x0F;
    int bg = (item == 1 || item == 2) ? (s.record.colors[2] & 7) : 0;
    return static_cast<uint8_t>(fg | bg << 4);
  };
  Reference r;
  for (int row = 1; row <= 24; ++row) r.text(1, row, std::string(80, ' '), plain);
  const hue_test_support::GoldenScreen& first = golden("editor-first");
  uint8_t frame = code(0x0F);
  r.text(1, 1, first.cp437Text(1, 1, 73), frame);
  for (int row = 2; row <= 5; ++row) {
    r.text(1, row, first.cp437Text(row, 1, 4), frame);
    if (s.helpPage == 0) {
      r.text(5, row, "     ", frame);
      for (int col = 10; col <= 72; ++col) {
        r.text(col, row, first.cp437Text(row, col, col),
               code(static_cast<uint8_t>(first.attributeAt(row, col))));
      }
    } else {
      const hue_test_support::GoldenScreen& page =
          golden(s.helpPage == 1 ? "editor-help1-redrawn" : "editor-help2-redrawn");
      r.text(5, row, page.cp437Text(row, 5, 72), code(0x0B));
    }
    r.text(73, row, first.cp437Text(row, 73, 73), frame);
  }
  r.text(1, 6, first.cp437Text(6, 1, 73), frame);
  std::string title = s.config.titleText.substr(0, 56);
  r.text(1, 7, "   ", code(0x0F));
  r.text(4, 7, title, code(0x0A));
  r.text(4 + static_cast<int>(title.size()), 7, " ", code(0x0F));
  r.text(5 + static_cast<int>(title.size()), 7, "Screen Colors Setup", code(0x0B));
  for (int item = 0; item < 11; ++item) {
    int row = 9 + item;
    r.text(1, row, first.cp437Text(row, 1, 5), code(0x05));   // the number
    r.text(6, row, first.cp437Text(row, 6, 37), code(0x0B));  // the label
    const auto& d = s.config.defaultColors;
    uint8_t name_attr = item == s.currentItem
                            ? static_cast<uint8_t>((d[1] & 0x8F) | (d[2] & 7) << 4)
                            : static_cast<uint8_t>(d[0] & 0x8F);
    r.text(38, row, nameOf(s.record.colors[item]), name_attr);
    r.text(58, row, " Sample ", sampleAttr(item));
  }
  // The preview: each part in its item's sample look, or all in the plain attribute.
  for (int row = testing::kPreviewRow; row <= testing::kPreviewRow + 1; ++row) {
    std::string_view text = testing::kPreviewText[static_cast<size_t>(row - testing::kPreviewRow)];
    for (int col = 1; col <= static_cast<int>(text.size()); ++col) {
      int item = testing::previewItemAt(col, row);
      if (item >= 0) {
        r.text(col, row, std::string(1, text[static_cast<size_t>(col - 1)]),
               mode_n ? plain : sampleAttr(item));
      }
    }
  }
  r.text(1, 22, first.cp437Text(22, 1, 77), 0x1F);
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
  cells.merge(testing::previewCells(-1));
  return cells;
}

TEST(PaintItems, RedrawsOnlyNamesSamplesAndThePreview) {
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

// ---- The golden screens ----------------------------------------------------------------

// The screen a caller has once the keys of a golden file are handled: the door run whole on
// the simulated machine with the file's configuration and options, the keys typed at once.
// marked: the screen is covered with markers at the key wait before the last key (before the
// run when there are no keys), so that the cells the last drawing left alone show.
struct GoldenRun {
  platform::Screen screen;
  int cursor_row = 0, cursor_col = 0;
  bool captured = false;
};

GoldenRun runForGolden(const hue_test_support::GoldenScreen& g, bool marked) {
  platform::sim::SimPlatform sim;
  const std::string dir = "/bbs/doors/hueward/";
  sim.machine.program_path = dir + "HUEWARD";
  sim.files.put(dir + "HUEWARD.CFG", g.configText());
  sim.files.put(dir + "HUEWARD.DAT", hue_test_support::emptyUserFile());
  const std::string keys = g.keyBytes();
  const std::string last =
      marked && !g.keys.empty() ? hue_test_support::keyBytesOf(g.keys.back()) : "";
  sim.keyboard.pushBytes(keys.substr(0, keys.size() - last.size()));
  if (!last.empty()) sim.keyboard.pushBytes(last, 5'000);
  sim.keyboard.hangUpAt(10'000);
  if (marked && last.empty()) testing::markScreen(sim.screen);
  bool marked_yet = last.empty();
  GoldenRun run;
  // The door brings the terminal up to date only at a key wait that finds no key.
  sim.display.on_flush = [&] {
    if (run.captured) return;
    if (!sim.keyboard.empty()) {
      if (!marked_yet) testing::markScreen(sim.screen);
      marked_yet = true;
      return;
    }
    run.screen = sim.screen;
    run.cursor_row = sim.console.cursorRow();
    run.cursor_col = sim.console.cursorColumn();
    run.captured = true;
  };
  std::vector<std::string> args = {dir + "HUEWARD"};
  args.insert(args.end(), g.options.begin(), g.options.end());
  EXPECT_EQ(platform::runProgram(sim.end, sim.machine, [&] { return runDoor(sim.platform, args); }),
            0);
  return run;
}

// Every golden file, the one place the editor's screens are written out for the tests and the
// benchmarks, against what the editor's own code and layout tables draw; and whether the last
// drawing was a full paint, as the file says. HUE_GOLDEN_WRITE=1 writes the files anew from the
// code (after a change to the screens).
TEST(EditorGolden, EachFileIsWhatTheEditorDraws) {
  const bool write = std::getenv("HUE_GOLDEN_WRITE") != nullptr;
  std::vector<std::string> names = hue_test_support::goldenNames();
  ASSERT_FALSE(names.empty());
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    hue_test_support::GoldenScreen g = hue_test_support::loadGolden(name, !write);
    GoldenRun run = runForGolden(g, false);
    ASSERT_TRUE(run.captured);
    if (write) {
      hue_test_support::writeText(
          hue_test_support::goldenPath(name),
          hue_test_support::withScreen(g, run.screen, run.cursor_row, run.cursor_col).fileText());
      continue;
    }
    EXPECT_EQ(hue_test_support::diffModel(run.screen, run.cursor_row, run.cursor_col, g), "");
    GoldenRun marked = runForGolden(g, true);
    ASSERT_TRUE(marked.captured);
    int left_alone = 0;
    for (int row = 1; row <= 24; ++row) {
      for (int col = 1; col <= 80; ++col) {
        const platform::Cell& c = marked.screen.at(col, row);
        left_alone += c.ch == testing::kMarkChar && c.attr == testing::kMarkAttr;
      }
    }
    EXPECT_EQ(left_alone == 0, g.full_paint)
        << "the file says the last drawing was " << (g.full_paint ? "" : "not ")
        << "a full paint; it left " << left_alone << " cells of rows 1 to 24 alone";
  }
}

}  // namespace
}  // namespace door
