// The editor as callers meet it: the real HUEWARD binary on an 80x25 pseudo-terminal whose
// output is fed into libvterm; and the hand-off line run by the real /bin/sh.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/hand_off.h"
#include "platform/posix/posix_machine.h"
#include "tests/support/golden.h"
#include "tests/support/process.h"
#include "tests/support/pty_program.h"
#include "tests/support/temp_dir.h"
#include "tests/support/user_files.h"

namespace {

namespace fs = std::filesystem;
using namespace hue_test_support;

constexpr const char* kConfig = "; editor test\nTest BBS\n\n\n7 15 1 11 14 10 12 13 12 3 14\n";

// HUEWARD in a door directory of its own, on a pseudo-terminal of 80 columns and the given
// rows, its output read into the terminal emulator.
PtyProgram editorOnPty(const TempDir& dir, const std::string& comspec = "",
                       const std::string& config = kConfig,
                       const std::vector<std::string>& options = {}, int rows = 25) {
  makeDoorDir(dir.path(), {"HUEWARD"}, config);
  dir.write("HUEWARD.DAT", emptyUserFile());
  Launch l;
  l.argv = {dir / "HUEWARD"};
  l.argv.insert(l.argv.end(), options.begin(), options.end());
  l.env = {{"TERM", "xterm"}, {"LANG", "C.UTF-8"}};
  l.unset_env = {"LC_ALL", "LC_CTYPE"};
  if (comspec.empty()) {
    l.unset_env.push_back("COMSPEC");
  } else {
    l.env["COMSPEC"] = comspec;
  }
  return PtyProgram(l, rows);
}

bool isAnsi(const VTermColor& color, int index) {
  return TerminalScreen::isAnsi(color, index);
}

std::string pad(std::string s, int width) {  // s of one-column characters
  size_t columns = 0;
  for (unsigned char c : s) columns += (c & 0xC0) != 0x80;
  s.append(static_cast<size_t>(width) - columns, ' ');
  return s;
}

class EditorProgram : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(fs::exists(program("HUEWARD"))) << "HUEWARD not built"; }
  // The key hints, and the status line, or on a terminal of 24 rows the preview's last part.
  static bool firstScreenShown(const PtyProgram& door, int rows = 25) {
    return door.screen().shows(22, "Press ESC when done") &&
           (rows >= 25 ? door.screen().shows(25, "SYSOP")
                       : door.screen().shows(21, "Unknown command!"));
  }
};

// Every golden screen on the terminal: the door started with the file's configuration and
// options on a terminal of the file's rows, its keys typed once the first screen is there; the
// terminal then shows each cell's glyph in its colors as the file has it (SGR: ANSI 1 red, 4
// blue, 5 magenta, 6 cyan, 7 white; bold for the bright colors), the cursor where the file has
// it; a terminal of 24 rows shows rows 1 to 24.
TEST_F(EditorProgram, EveryGoldenScreenOnTheTerminal) {
  for (const std::string& name : goldenNames()) {
    SCOPED_TRACE(name);
    GoldenScreen g = loadGolden(name);
    TempDir dir;
    PtyProgram door = editorOnPty(dir, "", g.configText(), g.options, g.rows);
    ASSERT_TRUE(door.pumpUntil([&] { return firstScreenShown(door, g.rows); }))
        << door.screen().rowUtf8(22);
    ASSERT_TRUE(door.send(g.keyBytes()));
    door.pumpQuiet();
    EXPECT_EQ(diffTerminal(door.screen(), g, g.rows), "");
    EXPECT_EQ(door.outputOffence(), "");
  }
}

// A caller on a slow line can read and use the menu first: the first screen sends the eleven
// item rows (9 to 19) and the key hints (row 22) before anything of the help box and the heading
// (rows 1 to 7) shows (an erase of the whole screen may come first), and is the first screen in
// the end.
TEST_F(EditorProgram, FirstScreenSendsTheMenuBeforeTheHelpBox) {
  TempDir dir;
  PtyProgram door = editorOnPty(dir);
  ASSERT_TRUE(door.pumpUntil([&] { return firstScreenShown(door); }));
  door.pumpQuiet();
  EXPECT_EQ(diffTerminal(door.screen(), loadGolden("editor-first")), "");
  TerminalScreen replay;
  std::vector<TerminalScreen::RowChanges> rows = replay.feedRowChanges(door.output());
  size_t menu_final = 0, box_first = door.output().size();
  for (int r = 9; r <= 19; ++r) menu_final = std::max(menu_final, rows[r - 1].final);
  menu_final = std::max(menu_final, rows[22 - 1].final);
  for (int r = 1; r <= 7; ++r) box_first = std::min(box_first, rows[r - 1].first_glyph);
  EXPECT_GT(menu_final, 0u);
  EXPECT_LT(menu_final, box_first);
}

TEST_F(EditorProgram, KeysChangeTheScreen) {
  TempDir dir;
  PtyProgram door = editorOnPty(dir);
  ASSERT_TRUE(door.pumpUntil([&] { return firstScreenShown(door); }));
  ASSERT_TRUE(door.send("\x1b[B"));  // Down: item 2
  ASSERT_TRUE(door.send(" "));       // White to Black
  ASSERT_TRUE(door.send("g"));       // Black to Green
  ASSERT_TRUE(door.send("\x1bOP"));  // F1: the key summary
  ASSERT_TRUE(door.pumpUntil([&] { return door.screen().shows(2, "Previous Color"); }))
      << door.screen().rowUtf8(2);
  ASSERT_TRUE(door.pumpUntil([&] { return door.screen().shows(10, " Green      "); }))
      << door.screen().rowUtf8(10);
  door.pumpQuiet();
  EXPECT_EQ(door.screen().rowUtf8(2), loadGolden("editor-help1").rowUtf8(2));
  EXPECT_TRUE(door.screen().shows(9, " Lt Gray    "));
  EXPECT_TRUE(isAnsi(door.screen().cell(9, 38).bg, 0));   // item 1 is plain again
  EXPECT_TRUE(isAnsi(door.screen().cell(10, 38).bg, 4));  // item 2 selected
  EXPECT_TRUE(isAnsi(door.screen().cell(10, 59).fg, 2));  // both inverse samples green on blue
  EXPECT_TRUE(isAnsi(door.screen().cell(11, 59).fg, 2));
  EXPECT_TRUE(isAnsi(door.screen().cell(11, 59).bg, 4));
}

TEST_F(EditorProgram, ThirtySpacesAtOnceAreOneUpdate) {
  TempDir dir;
  PtyProgram door = editorOnPty(dir);
  ASSERT_TRUE(door.pumpUntil([&] { return firstScreenShown(door); }));
  door.pumpQuiet();
  size_t before = door.output().size();
  ASSERT_TRUE(door.send(" "));  // Lt Gray to Dk Gray
  ASSERT_TRUE(door.pumpUntil([&] { return door.screen().shows(9, " Dk Gray    "); }));
  door.pumpQuiet();
  size_t one_step = door.output().size() - before;
  before = door.output().size();
  ASSERT_TRUE(door.send(std::string(30, ' ')));  // 8 + 30 = 38, Brown
  ASSERT_TRUE(door.pumpUntil([&] { return door.screen().shows(9, " Brown      "); }))
      << door.screen().rowUtf8(9);
  door.pumpQuiet();
  EXPECT_LE(door.output().size() - before, 2 * one_step);
  EXPECT_EQ(door.screen().rowUtf8(9), pad("   1. Normal Text Color ............. Brown      " +
                                              std::string(8, ' ') + " Sample ",
                                          80));
  EXPECT_TRUE(isAnsi(door.screen().cell(9, 59).fg, 3));  // the sample in brown
  EXPECT_FALSE(door.screen().cell(9, 59).attrs.bold);
}

TEST_F(EditorProgram, CtrlRBringsBackAGarbledScreen) {
  TempDir dir;
  PtyProgram door = editorOnPty(dir);
  ASSERT_TRUE(door.pumpUntil([&] { return firstScreenShown(door); }));
  ASSERT_TRUE(door.send("\x1b[B "));  // a change, so that the screen is not just the first one
  ASSERT_TRUE(door.pumpUntil([&] { return door.screen().shows(10, " Black      "); }));
  door.pumpQuiet();
  std::vector<std::string> rows, cells;
  for (int r = 1; r <= 25; ++r) {
    rows.push_back(door.screen().rowUtf8(r));
    for (int c = 1; c <= 80; ++c) cells.push_back(door.screen().describe(r, c));
  }
  // Line noise: the terminal's screen changes without the door knowing.
  door.garble("\x1b[0m\x1b[2J\x1b[5;5H\x1b[41mNOISE\x1b[12;40H~~~~\x1b[25;1H\x1b[2K");
  ASSERT_FALSE(door.screen().shows(22, "Press ESC"));
  ASSERT_TRUE(door.send("\x12"));  // Ctrl-R
  ASSERT_TRUE(door.pumpUntil(
      [&] { return door.screen().shows(22, "Press ESC") && door.screen().shows(25, "SYSOP"); }));
  door.pumpQuiet();
  int diffs = 0;
  for (int r = 1; r <= 25; ++r) {
    EXPECT_EQ(door.screen().rowUtf8(r), rows[r - 1]) << "row " << r;
    for (int c = 1; c <= 80; ++c) {
      // Column 80 of row 25 is never written by the door, so it is never sent either.
      if (r == 25 && c == 80) continue;
      // Glyphs and colors; a blank shows only its background.
      if (door.screen().describe(r, c) != cells[(r - 1) * 80 + (c - 1)] && ++diffs <= 5) {
        ADD_FAILURE() << "colors differ at column " << c << " row " << r;
      }
    }
  }
  EXPECT_EQ(door.outputOffence(), "");
}

TEST_F(EditorProgram, EscHandsTheColorsToTheInterpreterThenSaves) {
  TempDir dir;
  // A command interpreter that records how it was started.
  dir.write("recorder",
            "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" \"$2\" > \"" + (dir / "started") + "\"\n",
            0755);
  PtyProgram door = editorOnPty(dir, dir / "recorder");
  ASSERT_TRUE(door.pumpUntil([&] { return firstScreenShown(door); }));
  ASSERT_TRUE(door.send("y"));  // Normal Text to Yellow
  ASSERT_TRUE(door.pumpUntil([&] { return door.screen().shows(9, " Yellow     "); }));
  ASSERT_TRUE(door.send("\x1b"));
  EXPECT_EQ(door.finish(), 0);
  EXPECT_EQ(dir.read("started"),
            "2\n-c\necho 14 15 1 11 14 10 12 13 12 3 14 | " + (dir / "HUEPUSH") + "\n");
  UserFileView dat = readUserFile(readFile(dir / "HUEWARD.DAT"));
  ASSERT_EQ(dat.size, kUserCountBytes + kUserRecordBytes);
  EXPECT_EQ(dat.records[0].colors[0], 14);
}

// The line run by the real shell: the numbers reach HUEPUSH's standard input, and nothing in
// a directory name is ever run.
TEST(HandOffShell, DirectoryNamesNeverChangeWhatRuns) {
  TempDir dir;
  const std::string names[] = {"my doors", "a;touch X1;b", "$(touch X2)`touch X3`",
                               "it's|touch X4&", "x\"y\\z\n>X5"};
  std::string old_cwd = fs::current_path();
  fs::current_path(dir.path());  // an injected command would leave its file here
  unsetenv("COMSPEC");
  platform::posix::PosixMachine machine("editor_program_test");
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    std::string door_dir = dir / name + "/";
    fs::create_directories(door_dir);
    std::ofstream(door_dir + "HUEPUSH") << "#!/bin/sh\ncat > \"$(dirname \"$0\")/received\"\n";
    fs::permissions(door_dir + "HUEPUSH", fs::perms::owner_all);
    std::optional<std::string> line =
        common::buildHandOffLine({7, 15, 1, 11, 14, 10, 12, 13, 12, 3, -1}, door_dir + "HUEPUSH");
    ASSERT_TRUE(line);
    machine.runCommand(*line);
    std::ifstream in(door_dir + "received");
    std::string got(std::istreambuf_iterator<char>(in), {});
    EXPECT_EQ(got, "7 15 1 11 14 10 12 13 12 3 -1\n");
  }
  for (const char* injected : {"X1", "X2", "X3", "X4", "X5", "b"}) {
    EXPECT_FALSE(fs::exists(dir / injected)) << injected;
  }
  fs::current_path(old_cwd);
}

}  // namespace
