// The terminal renderer against a real terminal emulator (libvterm): whatever the console
// does, the emulator's screen must end up showing the model, cell by cell, in both encodings.
#include "platform/renderer.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/cp437.h"
#include "platform/sim/rendering_display.h"
#include "tests/support/baseline_renderer.h"
#include "tests/support/terminal_output.h"
#include "tests/support/terminal_screen.h"

namespace platform {
namespace {

using hue_test_support::baselineFrame;
using hue_test_support::terminalOutputOffence;
using hue_test_support::TerminalScreen;

// One console, the renderer on it, and the emulator it draws on.
struct Rig {
  // The emulator has as many rows and columns as the terminal is said to have.
  explicit Rig(Encoding e, int height = 25, int width = 80)
      : encoding(e), renderer(console, {e, height, true, width}), vt(height, width) {}
  // Renders one update, checks its bytes, feeds them to the emulator and compares.
  std::string step() {
    std::string bytes = renderer.update();
    int rows = std::min(renderer.options().height, 25);
    int cols = std::min(renderer.options().width, 80);
    std::string bad = terminalOutputOffence(bytes, encoding, rows, cols);
    if (!bad.empty()) return "bad output: " + bad;
    auto before = vt.snapshot();
    vt.feed(bytes, encoding);
    if (console.streaming()) return "";
    std::string d = vt.diff(screen, encoding, before, rows, !renderer.options().height_known);
    if (!d.empty()) return d;
    if (console.cursorRow() <= rows && console.cursorColumn() <= cols &&
        (vt.cursorCol() != console.cursorColumn() || vt.cursorRow() != console.cursorRow())) {
      return "cursor at " + std::to_string(vt.cursorCol()) + "," + std::to_string(vt.cursorRow()) +
             " want " + std::to_string(console.cursorColumn()) + "," +
             std::to_string(console.cursorRow());
    }
    return "";
  }
  Encoding encoding;
  Screen screen;
  Console console{screen};
  ConsoleRenderer renderer;
  TerminalScreen vt;
};

std::string randomText(std::mt19937& rng, int max_len) {
  static const char kControls[] = {7, 8, 10, 13};
  std::string text;
  int len = static_cast<int>(rng() % (max_len + 1));
  for (int i = 0; i < len; ++i) {
    unsigned pick = rng() % 20;
    if (pick == 0) {
      text.push_back(kControls[rng() % 4]);
    } else if (pick < 4) {
      text.push_back(static_cast<char>(rng() % 256));
    } else if (pick < 7) {
      text.push_back(' ');
    } else {
      text.push_back(static_cast<char>('A' + rng() % 26));
    }
  }
  return text;
}

// Applies one random console operation; returns its name for failure messages.
std::string randomOperation(std::mt19937& rng, Console& console) {
  auto in = [&](int lo, int hi) { return lo + static_cast<int>(rng() % (hi - lo + 1)); };
  switch (rng() % 16) {
    case 0: {
      int l = in(1, 80), t = in(1, 25);
      int r = rng() % 8 == 0 ? in(1, 80) : in(l, 80), b = rng() % 8 == 0 ? in(1, 25) : in(t, 25);
      console.window(l, t, r, b);
      return "window";
    }
    case 1:
    case 2:
      console.gotoXY(in(-1, 82), in(-1, 27));
      return "gotoXY";
    case 3:
      console.textColor(in(0, 255));
      return "textColor";
    case 4:
      console.textBackground(in(0, 15));
      return "textBackground";
    case 5:
      if (rng() % 3 == 0) console.clrScr();
      return "clrScr";
    case 6:
      console.putChar(static_cast<uint8_t>(rng() % 4 == 0 ? "\a\b\n\r"[rng() % 4] : rng() % 256));
      return "putChar";
    case 7:
    case 8:
    case 9:
    case 10:
      console.write(randomText(rng, 120));
      return "write";
    case 11:
      console.printf(" %-12s%4d ", randomText(rng, 8).c_str(), in(-999, 9999));
      return "printf";
    case 12:
      console.write(std::string(static_cast<size_t>(in(1, 30)), '\n'));
      return "scroll";
    case 13:
      console.setTextAttr(static_cast<uint8_t>(in(0, 255)));
      return "setTextAttr";
    case 14:
      console.write(std::string(static_cast<size_t>(in(1, 160)), static_cast<char>(in(0, 255))));
      return "run";
    default:
      return "nothing";
  }
}

class RendererAgainstEmulator : public ::testing::TestWithParam<Encoding> {};

TEST_P(RendererAgainstEmulator, RandomConsoleRunsShowTheModel) {
  for (unsigned seed = 1; seed <= 150; ++seed) {
    std::mt19937 rng(seed);
    // Terminals of 24 rows, narrower ones, and larger ones with text left on them.
    int height = seed % 5 == 0 ? 24 : seed % 7 == 0 ? 43 : seed % 11 == 0 ? 12 : 25;
    int width = seed % 7 == 0 ? 132 : seed % 4 == 0 ? 40 + static_cast<int>(seed % 40) : 80;
    Rig rig(GetParam(), height, width);
    if (width > 80) rig.vt.feed(std::string(43 * 132, '#') + "\x1b[H");
    // A height assumed rather than learned (every row placed by CUP), and rows sent first.
    if (seed % 4 == 1) rig.renderer.setHeightKnown(false);
    if (seed % 3 == 1) rig.renderer.setFirstRows(rowRange(9, 19) | rowRange(22, 22));
    // A short stream first, as a tool's message at the terminal's cursor.
    if (seed % 3 == 0) {
      rig.console.textColor(static_cast<int>(rng() % 16));
      rig.console.write("Start " + std::to_string(seed) + "\n\r\a ok\b!");
      ASSERT_EQ(rig.step(), "") << "seed " << seed << " stream";
    }
    // The stream lands at the terminal's own cursor, so the model's places and the terminal's
    // part when a long stream wraps; the random run proper is positioned.
    rig.console.gotoXY(1, 1);
    for (int op = 0; op < 40; ++op) {
      std::string name = randomOperation(rng, rig.console);
      if (rng() % 25 == 0) rig.renderer.forget();
      if (rng() % 3 == 0) continue;  // several operations in one update now and then
      std::string why = rig.step();
      ASSERT_EQ(why, "") << "seed " << seed << " step " << op << " after " << name;
    }
    ASSERT_EQ(rig.step(), "") << "seed " << seed << " last";
    ASSERT_EQ(rig.renderer.update(), "") << "seed " << seed << ": an unchanged screen sends";
  }
}

TEST_P(RendererAgainstEmulator, EveryCodePage437ByteShowsItsGlyph) {
  Rig rig(GetParam());
  rig.console.gotoXY(1, 1);
  for (int b = 0; b < 256; ++b) {
    rig.screen.put(1 + b % 64, 2 + b / 64 * 2, static_cast<uint8_t>(b),
                   static_cast<uint8_t>(0x01 + b % 0x7F));
  }
  EXPECT_EQ(rig.step(), "");
}

TEST_P(RendererAgainstEmulator, ForgetSendsEveryWrittenCellAgain) {
  Rig rig(GetParam());
  rig.console.window(1, 1, 80, 24);
  rig.console.textBackground(1);
  rig.console.clrScr();
  rig.console.textColor(14);
  rig.console.write("\xDA\xC4\xC4\xBF Heading \xDB\xDC\xDF");
  rig.screen.put(70, 25, 'x', 0x4F);
  ASSERT_EQ(rig.step(), "");
  rig.renderer.forget();
  // A terminal whose screen was wiped behind the program's back gets everything again.
  TerminalScreen fresh;
  auto before = fresh.snapshot();
  fresh.feed(rig.renderer.update(), GetParam());
  EXPECT_EQ(fresh.diff(rig.screen, GetParam(), before), "");
}

INSTANTIATE_TEST_SUITE_P(Encodings, RendererAgainstEmulator,
                         ::testing::Values(Encoding::kUtf8, Encoding::kCp437),
                         [](const auto& param_info) {
                           return param_info.param == Encoding::kUtf8 ? "Utf8" : "Cp437";
                         });

TEST(Renderer, ShortTerminalNeverSendsTheRowsBelowIt) {
  Rig rig(Encoding::kUtf8, 24);
  rig.console.clrScr();
  rig.console.gotoXY(1, 25);
  rig.console.write("status line");  // the cursor stays on row 25
  std::string bytes = rig.renderer.update();
  EXPECT_EQ(terminalOutputOffence(bytes, Encoding::kUtf8, 24), "");
  auto before = rig.vt.snapshot();
  rig.vt.feed(bytes);
  // Anything of row 25 would have landed on row 24 or scrolled the emulator's screen.
  EXPECT_EQ(rig.vt.diff(rig.screen, Encoding::kUtf8, before, 24), "");
}

TEST(Renderer, LargerTerminalIsClearedWholeAtAFullPaintAndNeverDrawnOutside) {
  Rig rig(Encoding::kUtf8, 43, 132);
  rig.vt.feed("\x1b[44m" + std::string(43 * 132, 'x') + "\x1b[0m\x1b[H");  // the shell's text
  rig.console.textBackground(1);
  rig.console.clrScr();
  rig.console.write("first screen");
  ASSERT_EQ(rig.step(), "");
  auto outsideIsBlank = [&] {
    for (int r = 1; r <= 43; ++r)
      for (int c = 1; c <= 132; ++c) {
        if (r <= 25 && c <= 80) continue;
        VTermScreenCell cell = rig.vt.cell(r, c);
        if (cell.chars[0] != 0 && cell.chars[0] != ' ') return false;
        if (!VTERM_COLOR_IS_DEFAULT_BG(&cell.bg)) return false;
      }
    return true;
  };
  EXPECT_TRUE(outsideIsBlank());
  // Later updates never draw there, nor erase into it in their colors.
  rig.console.gotoXY(70, 3);
  rig.console.write("                    ");
  ASSERT_EQ(rig.step(), "");
  EXPECT_TRUE(outsideIsBlank());
  // After the screen was drawn over (another program, line noise), a full repaint clears again.
  rig.vt.feed("\x1b[30;100Hstale");
  rig.renderer.forget();
  ASSERT_EQ(rig.step(), "");
  EXPECT_TRUE(outsideIsBlank());
  // A model that is not written whole (a tool's message) clears nothing.
  Rig partial(Encoding::kUtf8, 43, 132);
  partial.vt.feed(std::string(132, 'y') + "\x1b[H");
  partial.console.gotoXY(1, 25);
  partial.console.write("row 25");
  ASSERT_EQ(partial.step(), "");
  EXPECT_EQ(partial.vt.cell(1, 100).chars[0], static_cast<uint32_t>('y'));
}

TEST(Renderer, NarrowTerminalGetsNoColumnBeyondItsWidth) {
  for (int width : {40, 79}) {
    Rig rig(Encoding::kUtf8, 25, width);
    rig.console.clrScr();
    for (int r = 1; r <= 24; ++r) {
      rig.console.gotoXY(1, r);
      rig.console.write(std::string(80, static_cast<char>('a' + r % 26)));
    }
    rig.console.gotoXY(75, 10);  // a cursor beyond the width is left where it is
    ASSERT_EQ(rig.step(), "") << width;
    // Nothing wrapped onto the next row: row 2 holds only its own letter.
    EXPECT_EQ(rig.vt.cell(2, 1).chars[0], static_cast<uint32_t>('c')) << width;
    EXPECT_EQ(rig.vt.cell(24, width).chars[0], static_cast<uint32_t>('y')) << width;
    rig.console.gotoXY(width + 1, 5);
    rig.console.write(std::string(80 - width, 'z'));  // changes past the edge are not sent
    EXPECT_EQ(rig.renderer.update().find('z'), std::string::npos) << width;
  }
}

TEST(Renderer, NothingChangedSendsNothing) {
  Screen screen;
  Console console(screen);
  sim::RenderingDisplay display(console);
  console.clrScr();
  console.write("hello");
  display.flush();
  display.flush();
  console.gotoXY(1, 1);
  console.write("h");  // the same character again, and the cursor back where it was
  console.gotoXY(6, 1);
  display.flush();
  ASSERT_EQ(display.flushBytes().size(), 3u);
  EXPECT_GT(display.flushBytes()[0], 0u);
  EXPECT_EQ(display.flushBytes()[1], 0u);
  EXPECT_EQ(display.flushBytes()[2], 0u);
  EXPECT_EQ(display.writes(), 1);
}

TEST(Renderer, TwentyCellsInOneColorCostLittleMoreThanTheirCharacters) {
  Screen screen;
  Console console(screen);
  ConsoleRenderer renderer(console, {Encoding::kUtf8, 25, true});
  console.window(1, 1, 80, 24);
  console.clrScr();
  console.textColor(11);
  for (int r = 1; r <= 24; ++r) {
    console.gotoXY(1, r);
    console.write("Some text to fill the row with, more or less like a menu screen");
  }
  console.gotoXY(1, 24);
  renderer.update();
  console.gotoXY(30, 12);
  console.textColor(14);
  console.write("twenty cells changed");
  std::string bytes = renderer.update();
  // A cursor move (ESC[12;30H, 8 bytes), one SGR (ESC[33m... with bold 7 bytes) and 20
  // characters: about 35 bytes; within 1.25 times that.
  size_t minimal = 8 + 7 + 20;
  EXPECT_LE(bytes.size(), minimal * 5 / 4) << bytes;
}

// One update from a terminal that shows every cell as the model held it, in a known pen with
// the cursor at a known place: rows of letters in light gray on black, row 25 ending in a blank.
struct Scene {
  Scene() {
    for (int r = 1; r <= 25; ++r)
      for (int c = 1; c <= 80; ++c)
        model.put(c, r, r == 25 && c == 80 ? ' ' : static_cast<uint8_t>('a' + (c + r) % 26), 0x07);
  }
  // The terminal shows the model as it is now.
  void shown(int pen, int col, int row) {
    for (int r = 1; r <= 25; ++r)
      for (int c = 1; c <= 80; ++c) view.at(c, r) = model.at(c, r);
    view.pen = pen, view.col = col, view.row = row;
    view.autowrap_off = view.modes_touched = true;
  }
  void text(int col, int row, const std::string& t, int attr) {
    for (char ch : t) model.put(col++, row, static_cast<uint8_t>(ch), static_cast<uint8_t>(attr));
  }
  void cursor(int col, int row) { cursor_col = col, cursor_row = row; }
  std::string update() {
    std::string out;
    renderFrame(model, cursor_col, cursor_row, view, options, out);
    return out;
  }
  Screen model;
  TerminalView view;
  RenderOptions options{Encoding::kCp437, 25, true};
  int cursor_col = 1, cursor_row = 1;
};

// Each choice of the renderer against its alternatives (in the comments, with their lengths):
// the way to the next cell, the SGR, the erase, at the edges of the screen. Each is the
// shortest of all sequences that do it (the benchmarks' exact search agrees).
TEST(Renderer, EachUpdateTakesTheShortestWay) {
  struct Case {
    const char* name;
    std::function<void(Scene&)> setup;
    const char* bytes;
  };
  const Case cases[] = {
      {"further on the row: CUF (CUP ESC[5;20H is 7)",
       [](Scene& s) { s.shown(0x07, 10, 5), s.text(20, 5, "X", 0x07), s.cursor(21, 5); },
       "\x1b[10CX"},
      {"two further: the two cells again (CUF ESC[2C is 4)",
       [](Scene& s) { s.shown(0x07, 10, 5), s.text(12, 5, "X", 0x07), s.cursor(13, 5); }, "pqX"},
      {"the next row's start: LF CR (CUP ESC[6H is 4)",
       [](Scene& s) { s.shown(0x07, 40, 5), s.text(1, 6, "X", 0x07), s.cursor(2, 6); }, "\n\rX"},
      {"rows down in the same column: CUD (seven LF, CUP ESC[12;40H is 8)",
       [](Scene& s) { s.shown(0x07, 40, 5), s.text(40, 12, "X", 0x07), s.cursor(41, 12); },
       "\x1b[7BX"},
      {"a row down and two left: LF and backspaces (CUB ESC[2D is 4)",
       [](Scene& s) { s.shown(0x07, 40, 5), s.text(38, 6, "X", 0x07), s.cursor(39, 6); },
       "\n\b\bX"},
      {"a row down and ten left: LF CUB (ten backspaces, CUP ESC[6;30H is 7)",
       [](Scene& s) { s.shown(0x07, 40, 5), s.text(30, 6, "X", 0x07), s.cursor(31, 6); },
       "\n\x1b[10DX"},
      {"up: CUP, there is no relative move up",
       [](Scene& s) { s.shown(0x07, 40, 12), s.text(40, 5, "X", 0x07), s.cursor(41, 5); },
       "\x1b[5;40HX"},
      {"after column 80 the cursor's place is not known: CUP (LF CR would be 2)",
       [](Scene& s) {
         s.shown(0x07, 79, 5), s.text(79, 5, "XY", 0x07), s.text(1, 6, "Z", 0x07);
         s.cursor(2, 6);
       },
       "XY\x1b[6HZ"},
      {"a blank in column 80 is erased, never written",
       [](Scene& s) { s.shown(0x07, 79, 5), s.text(79, 5, "X ", 0x07), s.cursor(80, 5); },
       "X\x1b[K"},
      {"the last cell of row 25 is never written: its background by EL",
       [](Scene& s) { s.shown(0x07, 70, 25), s.text(80, 25, "X", 0x17), s.cursor(80, 25); },
       "\x1b[10C\x1b[44m\x1b[K"},
      {"row 25 by a line feed while the height is learned",
       [](Scene& s) { s.shown(0x07, 5, 24), s.text(5, 25, "X", 0x07), s.cursor(6, 25); }, "\nX"},
      {"a row down by CUP while the height is assumed (a line feed may scroll)",
       [](Scene& s) {
         s.options.height_known = false;
         s.shown(0x07, 5, 22), s.text(5, 23, "X", 0x07), s.cursor(6, 23);
       },
       "\x1b[23;5HX"},
      {"only what changed (a reset and all ESC[0;1;33;40m is 12)",
       [](Scene& s) { s.shown(0x07, 10, 5), s.text(10, 5, "X", 0x0E), s.cursor(11, 5); },
       "\x1b[1;33mX"},
      {"bold off takes a reset, and both colors after it",
       [](Scene& s) { s.shown(0x1F, 10, 5), s.text(10, 5, "X", 0x17), s.cursor(11, 5); },
       "\x1b[0;37;44mX"},
      {"from the terminal's own colors both are stated",
       [](Scene& s) {
         s.shown(TerminalView::kPenDefault, 10, 5), s.text(10, 5, "X", 0x07), s.cursor(11, 5);
       },
       "\x1b[37;40mX"},
      {"a pen a reset reaches more cheaply: reset at the blank (ESC[44m then ESC[0;37;44m is 15)",
       [](Scene& s) { s.shown(0x0F, 10, 5), s.text(10, 5, " X", 0x17), s.cursor(12, 5); },
       "\x1b[0;37;44m X"},
      {"a blank keeps the pen and changes its background only",
       [](Scene& s) {
         s.shown(0x0E, 10, 5), s.text(10, 5, " ", 0x17), s.text(11, 5, "X", 0x1E);
         s.cursor(12, 5);
       },
       "\x1b[44m X"},
      {"a run of blanks of another background: EL, and EL back in the old one after it",
       [](Scene& s) {
         s.text(1, 5, std::string(80, ' '), 0x07);
         s.shown(0x07, 1, 5), s.text(20, 5, std::string(41, ' '), 0x17), s.cursor(61, 5);
       },
       "\x1b[19C\x1b[44m\x1b[K\x1b[41C\x1b[40m\x1b[K"},
      {"a short run of blanks of another background: the blanks (two ELs are 21)",
       [](Scene& s) {
         s.text(1, 5, std::string(80, ' '), 0x07);
         s.shown(0x07, 1, 5), s.text(20, 5, std::string(3, ' '), 0x17), s.cursor(23, 5);
       },
       "\x1b[19C\x1b[44m   "},
      {"a full paint: ED 2 in the screen's background, then the text (ED from the top is 27)",
       [](Scene& s) {
         s.model.fill(1, 1, 80, 25, 0x17), s.text(10, 12, "Menu", 0x1E), s.cursor(14, 12);
         s.view.autowrap_off = true;  // nothing known of what the terminal shows
       },
       "\x1b[1;33;44m\x1b[2J\x1b[12;10HMenu"},
      {"the end of a row blanked: EL (21 blanks and the last erased is 24)",
       [](Scene& s) {
         s.shown(0x07, 60, 5), s.text(60, 5, std::string(21, ' '), 0x07), s.cursor(60, 5);
       },
       "\x1b[K"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scene s;
    c.setup(s);
    EXPECT_EQ(s.update(), c.bytes);
  }
}

// A run of cells such as the programs draw: text in one attribute, or blanks of one background
// (now and then the PC's other blank glyphs), or now and then nothing.
void randomRun(std::mt19937& rng, Screen& screen, int row, int from, int to) {
  static const uint8_t kGlyphs[] = {'A', 'b', 'z', '.', 0xB3, 0xC4, 0xDB, 0xDC, 0x01, 0x00, 0xFF};
  uint8_t attr =
      static_cast<uint8_t>(rng() % 4 == 0 ? rng() % 256 : (rng() % 8) << 4 | (rng() % 16));
  switch (rng() % 4) {
    case 0:  // blanks
      for (int c = from; c <= to; ++c) screen.put(c, row, rng() % 16 == 0 ? 0x00 : ' ', attr);
      break;
    case 1:  // nothing, or text
      if (rng() % 2 == 0) break;
      [[fallthrough]];
    default:
      for (int c = from; c <= to; ++c) {
        uint8_t ch = rng() % 4 == 0 ? ' ' : kGlyphs[rng() % std::size(kGlyphs)];
        screen.put(c, row, ch, attr);
      }
  }
}

// Random grids of runs (cleared in one background first, or with cells never written) and
// random changes to them, each update replayed through libvterm on terminals of 25 and 24 rows,
// with the height learned or assumed, narrower ones, the first rows sent first: the emulator
// shows the model, and no update is longer than the one the renderer sent before it searched
// for the shortest (tests/support/baseline_renderer.h) from the same state. Nothing is ever
// written in the last cell of the bottom row, so the grids keep a blank there, as the
// programs' screens do (a glyph there shows by its background alone).
TEST(Renderer, RandomGridsShowTheModelInNoMoreBytesThanBefore) {
  for (unsigned seed = 1; seed <= 120; ++seed) {
    std::mt19937 rng(seed);
    Encoding encoding = seed % 2 ? Encoding::kCp437 : Encoding::kUtf8;
    int height = seed % 3 == 0 ? 24 : 25, width = seed % 5 == 0 ? 60 : 80;
    RenderOptions options{encoding, height, seed % 7 != 0, width};
    options.height_known = seed % 4 != 1;
    if (seed % 3 == 1) options.first_rows = rowRange(9, 19) | rowRange(22, 22);
    TerminalScreen vt(height, width);
    TerminalView view;
    Screen model;
    auto keepLastCellsBlank = [&] {
      for (int r = 1; r <= 25; ++r) {
        bool bottom = options.height_known ? r == height : r >= kSharedLastRows;
        if (bottom) model.put(width, r, ' ', model.at(width, r).attr);
      }
    };
    // Half of them cleared first in one background, as a program's screen is: every cell written.
    bool cleared = seed % 2 == 0;
    if (cleared) model.fill(1, 1, 80, 25, static_cast<uint8_t>((rng() % 8) << 4 | 0x07));
    for (int r = 1; r <= 25; ++r)
      for (int c = 1; c <= 80;) {
        int len = 1 + static_cast<int>(rng() % 30);
        if (rng() % (cleared ? 2 : 6) != 0) randomRun(rng, model, r, c, std::min(80, c + len - 1));
        c += len;
      }
    for (int step = 0; step < 25; ++step) {
      SCOPED_TRACE("seed " + std::to_string(seed) + " step " + std::to_string(step));
      if (step > 0) {
        int changes = 1 + static_cast<int>(rng() % 4);
        for (int k = 0; k < changes; ++k) {
          int r = 1 + static_cast<int>(rng() % 25), c = 1 + static_cast<int>(rng() % 80);
          int len = rng() % 3 == 0 ? 1 : 1 + static_cast<int>(rng() % 60);
          int rows = rng() % 5 == 0 ? 1 + static_cast<int>(rng() % 12) : 1;
          for (int rr = r; rr < std::min(26, r + rows); ++rr)
            randomRun(rng, model, rr, c, std::min(80, c + len - 1));
        }
        if (rng() % 10 == 0) view.forget();
      }
      keepLastCellsBlank();
      int cursor_col = 1 + static_cast<int>(rng() % 80),
          cursor_row = 1 + static_cast<int>(rng() % 25);
      TerminalView before = view;
      std::string baseline;
      baselineFrame(model, cursor_col, cursor_row, before, options, baseline);
      std::string bytes;
      renderFrame(model, cursor_col, cursor_row, view, options, bytes);
      int rows_sent = std::min(height, 25);
      ASSERT_EQ(terminalOutputOffence(bytes, encoding, rows_sent, width), "");
      auto shown = vt.snapshot();
      vt.feed(bytes, encoding);
      ASSERT_EQ(vt.diff(model, encoding, shown, rows_sent, !options.height_known), "");
      if (cursor_row <= rows_sent && cursor_col <= width) {
        EXPECT_EQ(vt.cursorRow() * 100 + vt.cursorCol(), cursor_row * 100 + cursor_col);
      }
      ASSERT_LE(bytes.size(), baseline.size()) << "baseline " << baseline.size();
      std::string again;
      renderFrame(model, cursor_col, cursor_row, view, options, again);
      ASSERT_EQ(again, "");
    }
  }
}

TEST(Renderer, StreamGoesOutAsTextUntilTheFirstPositioning) {
  Screen screen;
  Console console(screen);
  ConsoleRenderer renderer(console, {Encoding::kUtf8, 25, true});
  console.write("Plain\n\r\a");
  EXPECT_EQ(renderer.update(), "Plain\n\r\a");  // the terminal's own colors, one bell
  console.textColor(12);
  console.write("Red");
  EXPECT_EQ(renderer.update(), "\x1b[1;31;40mRed");
  console.gotoXY(1, 5);
  console.write("X");
  // Positioned drawing begins: autowrap off once; what the stream wrote is where the terminal
  // put it and is never sent again.
  std::string frame = renderer.update();
  EXPECT_TRUE(frame.starts_with("\x1b[?7l")) << frame;
  EXPECT_EQ(frame.find("Plain"), std::string::npos) << frame;
  EXPECT_EQ(frame.find("Red"), std::string::npos) << frame;
  EXPECT_NE(frame.find('X'), std::string::npos);
  console.gotoXY(2, 5);
  console.write("Y");
  EXPECT_EQ(renderer.update().find("?7l"), std::string::npos);
  std::string end = renderer.finish();
  EXPECT_TRUE(end.ends_with("\x1b[?7h\x1b[0m\x1b[?25h")) << end;
  EXPECT_EQ(renderer.finish(), "");  // given back once
}

// The stream lands at the terminal's own cursor and is laid out by the terminal: at its own
// width and height, and a glyph in its last column waits for the next one before it wraps. The
// screen model lays the same bytes out as the PC does (80x25, the wrap at once), so it is not
// what the terminal shows: positioned drawing after it leaves every cell of it as it is (the
// emulator's cells of the stream must be as before, since the model counts them unwritten).
TEST(Renderer, StreamStaysWhereTheTerminalLaidItOut) {
  std::string lines;
  for (int n = 1; n <= 25; ++n) lines += (n > 1 ? "\n\rline " : "line ") + std::to_string(n);
  struct Case {
    const char* name;
    int height, width;
    std::string stream;
  };
  for (const Case& c : std::vector<Case>{
           {"132x43: the terminal wraps at column 132", 43, 132, std::string(100, 'x') + "y\n\rz"},
           {"60 columns: the terminal wraps at column 60", 25, 60, std::string(70, 'x') + "\n\rz"},
           {"80x25: the wrap after column 80 waits", 25, 80, std::string(80, 'x') + "\rY"},
           {"24 rows: the terminal scrolls a row earlier", 24, 80, lines},
           {"a message where the cursor stands", 25, 80, "Unable to open user data file.\n\r"},
       }) {
    SCOPED_TRACE(c.name);
    Rig rig(Encoding::kUtf8, c.height, c.width);
    rig.vt.feed(std::string(static_cast<size_t>(c.height * c.width), '#') + "\x1b[12;5H");
    rig.console.write(c.stream);
    ASSERT_EQ(rig.step(), "");
    auto after_stream = rig.vt.snapshot();
    // What giving the screen back without clearing does after a tool's message.
    rig.console.setTextAttr(0x07);
    rig.console.window(1, 1, 80, 25);
    rig.console.gotoXY(1, 25);
    rig.console.write(std::string(79, ' '));
    rig.console.gotoXY(1, 24);
    EXPECT_EQ(rig.step(), "");
    int rows = std::min(c.height, 25);
    for (int r = 1; r <= c.height; ++r)
      for (int col = 1; col <= c.width; ++col) {
        bool blanked = r == 25 && col <= 79;
        if (blanked || r > rows) continue;
        EXPECT_TRUE(TerminalScreen::sameCell(
            rig.vt.cell(r, col), after_stream[static_cast<size_t>((r - 1) * c.width + col - 1)]))
            << "row " << r << " column " << col;
      }
  }
}

// A line with no screen behind it (a pipe, a file) carries a tool's lines as lines: nothing
// positioned after a stream.
TEST(Renderer, NothingPositionedAfterAStreamWhereNoScreenIs) {
  Screen screen;
  Console console(screen);
  RenderOptions options{Encoding::kUtf8, 25, true};
  options.positioned_after_stream = false;
  ConsoleRenderer renderer(console, options);
  console.write("Unable to open user data file.\n\r");
  console.window(1, 1, 80, 25);
  console.gotoXY(1, 25);
  console.write(std::string(79, ' '));
  console.gotoXY(1, 24);
  EXPECT_EQ(renderer.finish(), "Unable to open user data file.\n\r");
  // A program that draws from the start (the door) is drawn there as anywhere.
  Screen drawn_screen;
  Console drawn(drawn_screen);
  ConsoleRenderer drawing(drawn, options);
  drawn.gotoXY(1, 1);
  drawn.write("menu");
  EXPECT_NE(drawing.update().find("menu"), std::string::npos);
}

// A screen like the door's: text on most rows, some blank, the status line of 79 columns on
// row 25.
void paintMenuLike(Console& console) {
  console.window(1, 1, 80, 24);
  console.setTextAttr(0x07);
  console.clrScr();
  for (int r = 1; r <= 22; ++r) {
    if (r == 8 || r == 20 || r == 21) continue;
    console.gotoXY(1, r);
    console.setTextAttr(static_cast<uint8_t>(0x01 + r % 15));
    console.write("row " + std::to_string(r) + " of the screen, drawn in its own color");
  }
  console.window(1, 1, 80, 25);
  console.gotoXY(1, 25);
  console.setTextAttr(0x1F);
  console.write(std::string(79, 's'));
  console.setTextAttr(0x07);
  console.window(1, 1, 80, 24);
  console.gotoXY(1, 23);
}

TEST(Renderer, FirstRowsAreFinalBeforeAnyOtherRowIsDrawn) {
  const RowSet menu = rowRange(9, 19) | rowRange(22, 22);
  for (Encoding e : {Encoding::kUtf8, Encoding::kCp437}) {
    Screen screen;
    Console console(screen);
    RenderOptions options{e, 25, true};
    options.first_rows = menu;
    ConsoleRenderer renderer(console, options);
    paintMenuLike(console);
    std::string bytes = renderer.update();
    TerminalScreen vt, before;
    for (TerminalScreen* t : {&vt, &before}) t->feed(std::string(25 * 80, '#') + "\x1b[H");
    // The shell's text is on every row: each of them changes. An erase of the whole screen
    // may come first; nothing of another row's own text shows before the first rows are final.
    std::vector<TerminalScreen::RowChanges> changes = vt.feedRowChanges(bytes, e);
    size_t menu_final = 0, others_begin = bytes.size();
    for (int r = 1; r <= 25; ++r) {
      if (inRowSet(menu, r)) {
        menu_final = std::max(menu_final, changes[r - 1].final);
      } else if (changes[r - 1].first_glyph > 0) {
        others_begin = std::min(others_begin, changes[r - 1].first_glyph);
      }
    }
    EXPECT_GT(menu_final, 0u);
    EXPECT_LT(menu_final, others_begin) << (e == Encoding::kUtf8 ? "UTF-8" : "code page 437");
    // The frame is whole all the same.
    EXPECT_EQ(vt.diff(screen, e, before.snapshot()), "");
  }
}

// A terminal whose height was not learned may be shorter than the 25 rows in force: no line
// feed may move the cursor (on a 24-row terminal the one into row 25 scrolls), every row is
// placed by CUP, which puts row 25 on the terminal's last row. Rows 1-23 stay right, and of
// rows 24 and 25 (the same row there) the one drawn last shows whole.
TEST(Renderer, UnknownHeightNeverScrollsAShorterTerminal) {
  for (int real_rows : {24, 25}) {
    SCOPED_TRACE(real_rows);
    Screen screen;
    Console console(screen);
    RenderOptions options{Encoding::kUtf8, 25, true};
    options.height_known = false;
    ConsoleRenderer renderer(console, options);
    TerminalScreen vt(real_rows, 80);
    auto expectShown = [&](const char* when) {
      SCOPED_TRACE(when);
      for (int r = 1; r <= 23; ++r) EXPECT_EQ(vt.rowText(r), screen.rowText(r)) << "row " << r;
      if (real_rows == 24) {
        EXPECT_EQ(vt.rowText(24), screen.rowText(25));
      } else {
        EXPECT_EQ(vt.rowText(24), screen.rowText(24));
        EXPECT_EQ(vt.rowText(25).substr(0, 79), screen.rowText(25).substr(0, 79));
      }
    };
    paintMenuLike(console);
    std::string first = renderer.update();
    EXPECT_EQ(first.find('\n'), std::string::npos);
    vt.feed(first);
    expectShown("first paint");
    renderer.forget();  // Ctrl-R
    console.clrScr();
    paintMenuLike(console);
    std::string again = renderer.update();
    EXPECT_EQ(again.find('\n'), std::string::npos);
    vt.feed(again);
    expectShown("drawn again");
    // A message on row 24 shows whole, nothing of the status line left beside it.
    console.gotoXY(1, 24);
    console.setTextAttr(0x4F);
    console.write("A message on row 24.");
    vt.feed(renderer.update());
    EXPECT_EQ(vt.rowText(24), screen.rowText(24));
  }
}

// A blank in the terminal's last column is erased, never written: on a terminal that ignores
// the autowrap mode a character there wraps, and on the last row scrolls; so nothing at all is
// ever written in the last cell of the bottom row, where a glyph shows only by its background.
TEST(Renderer, BlankInTheLastColumnIsErasedNotWritten) {
  for (int row : {1, 24, 25}) {
    SCOPED_TRACE(row);
    Rig rig(Encoding::kUtf8);
    rig.console.clrScr();
    rig.screen.put(80, row, 'x', 0x07);
    ASSERT_EQ(rig.step(), "");
    EXPECT_EQ(rig.vt.glyph(row, 80), row == 25 ? U' ' : U'x');
    rig.screen.put(80, row, ' ', 0x07);
    std::string bytes = rig.renderer.update();
    EXPECT_EQ(bytes.find(' '), std::string::npos) << bytes;
    // Row 25's cell shows a blank in its background already.
    EXPECT_EQ(bytes.find("\x1b[K") == std::string::npos, row == 25) << bytes;
  }
}

TEST(Renderer, PlainStreamIntoAPipeHasNoEscapes) {
  Screen screen;
  Console console(screen);
  ConsoleRenderer renderer(console, {Encoding::kCp437, 25, true});
  console.write("Done.\n\r");
  EXPECT_EQ(renderer.finish(), "Done.\n\r");
}

TEST(Renderer, BellsSoundOnceEach) {
  Screen screen;
  Console console(screen);
  ConsoleRenderer renderer(console, {Encoding::kUtf8, 25, true});
  console.gotoXY(1, 1);
  renderer.update();
  console.write("\a\a");
  EXPECT_EQ(renderer.update(), "\a\a");
}

TEST(Renderer, ColorsMapToSgrAsOnThePc) {
  struct Case {
    uint8_t attr;
    const char* sgr;
  };
  // From the terminal's own colors every part of the pen is said.
  const Case cases[] = {
      {0x07, "\x1b[37;40m"}, {0x1F, "\x1b[1;37;44m"},   {0x4E, "\x1b[1;33;41m"},
      {0x20, "\x1b[30;42m"}, {0x8C, "\x1b[1;5;31;40m"}, {0x35, "\x1b[35;46m"},
      {0x63, "\x1b[36;43m"}, {0x79, "\x1b[1;34;47m"},   {0x50, "\x1b[30;45m"},
  };
  for (const Case& c : cases) {
    Screen screen;
    Console console(screen);
    ConsoleRenderer renderer(console, {Encoding::kUtf8, 25, true});
    console.gotoXY(1, 1);
    renderer.update();
    console.setTextAttr(c.attr);
    console.write("x");
    std::string bytes = renderer.update();
    EXPECT_NE(bytes.find(std::string(c.sgr) + "x"), std::string::npos)
        << int(c.attr) << ": " << bytes;
  }
}

TEST(Renderer, LocaleChoosesTheEncoding) {
  EXPECT_EQ(encodingForLocale("", "", "en_US.UTF-8"), Encoding::kUtf8);
  EXPECT_EQ(encodingForLocale("", "de_DE.utf8", "C"), Encoding::kUtf8);
  EXPECT_EQ(encodingForLocale("C", "", "en_US.UTF-8"), Encoding::kCp437);  // LC_ALL wins
  EXPECT_EQ(encodingForLocale("", "", ""), Encoding::kCp437);
  EXPECT_EQ(encodingForLocale("", "", "en_US.ISO-8859-1"), Encoding::kCp437);
}

}  // namespace
}  // namespace platform
