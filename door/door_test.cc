// Whole runs of the door on the simulated machine: the main sequence, the ends of start-up, the
// run log's line for each end, the updates a run makes.
#include "door/door.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "common/user_file.h"
#include "door/testing/door_run.h"
#include "tests/support/user_files.h"

namespace door {
namespace {

using namespace door::testing;
using hue_test_support::kUserCountBytes;
using hue_test_support::kUserRecordBytes;
using hue_test_support::readUserFile;
using hue_test_support::userFileBytes;

TEST_F(DoorRun, DefaultCallerStatusLineThenEscSavesAndRestores) {
  sim.keyboard.pushKeys({kEsc}, 2000);
  EXPECT_EQ(run({}), 0);
  ASSERT_FALSE(frames.empty());
  const platform::Screen& first = frames.front().screen;
  EXPECT_EQ(first.text(25, 1, 79), kDefaultStatus);
  for (int col = 1; col <= 79; ++col) EXPECT_EQ(first.at(col, 25).attr, 0x1F) << col;
  EXPECT_FALSE(first.at(80, 25).written);
  EXPECT_TRUE(sim.machine.output.empty());
  EXPECT_TRUE(sim.machine.error.empty());
  // ESC hands the colors to HUEPUSH before the record is saved.
  ASSERT_EQ(sim.machine.commands.size(), 1u);
  EXPECT_EQ(sim.machine.commands[0],
            std::string("echo 7 15 1 11 14 10 12 13 12 3 14 | ") + kDir + "HUEPUSH");

  // A first-time caller's record with the default colors makes the 54-byte file.
  ASSERT_EQ(datBytes().size(), kUserCountBytes + kUserRecordBytes);
  EXPECT_EQ(datCount(), 1);
  auto r = stored("SYSOP");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->colors, (std::array<int8_t, 11>{7, 15, 1, 11, 14, 10, 12, 13, 12, 3, 14}));
  expectScreenRestoredAndCleared();
  EXPECT_EQ(sim.files.openHandles(), 0);
}

// The interpreter and HUEPUSH print where the door's cursor stands: column 1 of row 23, below
// the items, in light gray on black, after a color change as without one. A slow line gets the
// menu first.
TEST_F(DoorRun, HandOffStartsBelowTheItemsInThePlainColors) {
  int column = 0, row = 0, attr = -1;
  sim.machine.on_command = [&](std::string_view) {
    column = sim.console.cursorColumn(), row = sim.console.cursorRow();
    attr = sim.console.textAttr();
  };
  sim.keyboard.pushKeys({0, platform::scan::kDown, ' ', kEsc}, 1000);
  EXPECT_EQ(run({}), 0);
  ASSERT_EQ(sim.machine.commands.size(), 1u);
  EXPECT_EQ(column, 1);
  EXPECT_EQ(row, 23);
  EXPECT_EQ(attr, 0x07);
  EXPECT_EQ(sim.display.first_rows, platform::rowRange(9, 19) | platform::rowRange(22, 22));
}

TEST_F(DoorRun, HelpPrintsTheSyntaxToStandardOutputOnly) {
  EXPECT_EQ(run({"/?"}), 0);
  EXPECT_EQ(sim.machine.output,
            "(Version 1.5)\n"
            "Syntax:\n\n"
            "  HUEWARD /U%U /A%A /F%F /O%O /T%T /M%M\n\n"
            "These options default to SYSOP, 255, 255, 0, 1440,\n"
            "and 1440.  They're mainly used for the sysop status-bar\n"
            "at the bottom of the screen, but all except the /O and\n"
            "/F parameters are REQUIRED for things other than the\n"
            "status line.\n\n"
            "Optional Parameters:\n\n"
            "  /X - RESET DATA FILES!!  THIS WILL DESTROY CURRENT USER DATA.\n\n"
            "  /In - End the door after n minutes without a key (default 5, /I0 never).\n\n");
  EXPECT_TRUE(sim.machine.error.empty());
  EXPECT_FALSE(sim.screen.at(1, 25).written);
  EXPECT_EQ(datBytes(), emptyDat());
}

TEST_F(DoorRun, ConfigurationMissingOrShortEndsWithCodeOne) {
  const std::string message = "Cannot open HUEWARD.CFG file, or not enough\nlines in file.\n";
  struct Case {
    const char* what;
    std::optional<std::string> config;
    std::vector<std::string> args;
  } cases[] = {
      {"missing", std::nullopt, {}},
      {"missing, with /?", std::nullopt, {"/?"}},
      {"missing, with /X", std::nullopt, {"/X"}},
      {"line 4 without newline", "T\nS\nR\n1 2 3", {}},
      {"only comments", ";a\n;b\n", {}},
      {"a megabyte without a newline", std::string(1 << 20, 'x'), {}},
  };
  for (const Case& c : cases) {
    platform::sim::SimPlatform fresh;
    if (c.config) fresh.files.put(cfg, *c.config);
    fresh.files.put(dat, emptyDat());
    std::vector<std::string> args = {"HUEWARD"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    EXPECT_EQ(runWhole(fresh, args), 1) << c.what;
    EXPECT_EQ(fresh.machine.error, message) << c.what;
    EXPECT_TRUE(fresh.machine.output.empty()) << c.what;
    EXPECT_FALSE(fresh.screen.at(1, 25).written) << c.what;
    EXPECT_EQ(fresh.files.get(dat), emptyDat()) << c.what;
  }
}

TEST_F(DoorRun, ResetRecreatesTheUserFileAndWinsOverHelp) {
  sim.files.put(dat, std::vector<uint8_t>(kUserCountBytes + 3 * kUserRecordBytes, 'q'));
  EXPECT_EQ(run({"/?", "/x"}), 0);
  EXPECT_EQ(datBytes(), emptyDat());
  EXPECT_TRUE(sim.machine.output.empty());
  EXPECT_FALSE(sim.screen.at(1, 25).written);

  sim.files.remove(dat);
  EXPECT_EQ(run({"/X"}), 0);
  EXPECT_EQ(datBytes(), emptyDat());

  sim.files.setReadOnly(dat, true);
  EXPECT_EQ(run({"/X"}), 1);
  auto stream = sim.console.takeStream();
  std::string shown;
  for (auto item : stream) shown.push_back(static_cast<char>(item.byte));
  EXPECT_EQ(shown, "Unable to open user file for writing.\n\r");
}

TEST_F(DoorRun, UserFileMissingAtStartEndsWithCodeOneAndRowTwentyFiveBlanked) {
  sim.files.remove(dat);
  EXPECT_EQ(run({}), 1);
  EXPECT_EQ(sim.screen.text(1, 1, 30), "Unable to open user data file.");
  EXPECT_EQ(sim.screen.rowText(25), std::string(80, ' '));
  EXPECT_EQ(sim.screen.at(1, 25).attr, 0x07);
  EXPECT_EQ(sim.console.cursorRow(), 24);
  EXPECT_FALSE(sim.files.exists(dat));
}

TEST_F(DoorRun, ProgramDirectoryDecidesThePathsAndIsRefusedWhenTooLong) {
  // No directory at all: the files are looked for in the current directory.
  sim.machine.program_path = "HUEWARD";
  sim.files.put("HUEWARD.CFG", std::string(kConfigText));
  sim.files.put("HUEWARD.DAT", emptyDat());
  sim.keyboard.pushKeys({kEsc});
  EXPECT_EQ(run({}), 0);
  EXPECT_EQ(sim.files.get("HUEWARD.DAT")->size(), kUserCountBytes + kUserRecordBytes);
  EXPECT_EQ(datBytes(), emptyDat());

  // 68 characters with the slash still fit; 69 do not.
  std::string fits = "/" + std::string(66, 'd') + "/";
  ASSERT_EQ(fits.size(), 68u);
  sim.machine.program_path = fits + "HUEWARD";
  sim.files.put(fits + "HUEWARD.CFG", std::string(kConfigText));
  sim.files.put(fits + "HUEWARD.DAT", emptyDat());
  sim.keyboard.pushKeys({kEsc});
  EXPECT_EQ(run({}), 0);
  EXPECT_EQ(sim.files.get(fits + "HUEWARD.DAT")->size(), kUserCountBytes + kUserRecordBytes);

  std::string too_long = "/" + std::string(67, 'd') + "/";
  sim.machine.program_path = too_long + "HUEWARD";
  sim.files.put(too_long + "HUEWARD.CFG", std::string(kConfigText));
  EXPECT_EQ(run({"/?"}), 1);
  EXPECT_EQ(sim.machine.error,
            "Program directory too long (at most 68 characters): " + too_long + "\n");
  EXPECT_TRUE(sim.machine.output.empty());
}

TEST_F(DoorRun, BadUserFilesStillEndInOrder) {
  std::vector<uint8_t> huge_count = userFileBytes({}, 32767);  // announced, none there
  std::vector<uint8_t> negative = userFileBytes({}, -5);
  std::vector<uint8_t> no_zero = userFileBytes({}, 1);  // a record of letters: no zero byte
  no_zero.resize(kUserCountBytes + kUserRecordBytes, 'A');
  std::vector<uint8_t> cut = userFileBytes({}, 3);
  cut.resize(kUserCountBytes + kUserRecordBytes + 10, 'S');
  for (const auto& file : {huge_count, negative, no_zero, cut}) {
    frames.clear();
    sim.files.put(dat, file);
    sim.keyboard.pushKeys({kEsc}, sim.clock.nowMs() + 100);
    EXPECT_EQ(run({}), 0);
    // The record follows the last whole record; a part record after it is written over.
    size_t whole = readUserFile(file).raw.size();
    EXPECT_EQ(datBytes().size(), kUserCountBytes + (whole + 1) * kUserRecordBytes);
    EXPECT_EQ(sim.files.openHandles(), 0);
    expectScreenRestoredAndCleared();
  }
}

// HUEWARD.LOG after each way the door ends: one line, appended to what the file held, in
// whatever case of letters the file is named.
TEST(DoorLog, EachEndLeavesItsLine) {
  const std::string log = std::string(kDir) + "hueward.log";
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::function<void(platform::sim::SimPlatform&)> setUp;
    int exit_code;
    std::string line;  // after the date and time
  } cases[] = {
      {"ESC",
       {"/O3", "/Unight_owl"},
       [](auto& sim) { sim.keyboard.pushKeys({kEsc}, 2000); },
       0,
       "node 3 HUEWARD \"NIGHT OWL\" saved and handed off (2 s)"},
      {"ESC, the hand-off failing",
       {},
       [](auto& sim) {
         sim.machine.command_status = 3;
         sim.keyboard.pushKeys({kEsc}, 1000);
       },
       0,
       "node 0 HUEWARD \"SYSOP\" saved, hand-off failed with code 3 (3 s)"},
      {"the time limit", {"/M0"}, nullptr, 0, "node 0 HUEWARD \"SYSOP\" time limit (3 s)"},
      {"the last minute counted between keys",
       {"/M1"},
       [](auto& sim) {
         sim.clock.setStepPerReadMs(1000);
         sim.keyboard.pushKeys(std::vector<uint8_t>(200, 'a'));
       },
       0,
       ""},
      {"idle", {"/I1"}, nullptr, 0, "node 0 HUEWARD \"SYSOP\" idle (62 s)"},
      // The key wait and the clock go on while every update is held; no message is held for.
      {"idle on a line that takes nothing",
       {"/I1"},
       [](auto& sim) { sim.display.takes_nothing = true; },
       0,
       "node 0 HUEWARD \"SYSOP\" idle (60 s)"},
      {"the time limit on a line that takes nothing",
       {"/M1"},
       [](auto& sim) { sim.display.takes_nothing = true; },
       0,
       "node 0 HUEWARD \"SYSOP\" time limit (61 s)"},
      {"the caller gone",
       {"/O-2"},
       [](auto& sim) { sim.keyboard.hangUpAt(4000); },
       0,
       "node -2 HUEWARD \"SYSOP\" caller gone (4 s)"},
      {"the caller gone while the user file was locked",
       {},
       [](auto& sim) {
         sim.files.foreignLock(std::string(kDir) + "HUEWARD.DAT", 0, 1'000'000, true);
         sim.keyboard.hangUpAt(1000);
       },
       0,
       ""},
      {"forty control characters as the name",
       {"/U" + std::string(40, '\x02')},
       [](auto& sim) { sim.keyboard.pushKeys({kEsc}); },
       0,
       ""},
      {"/?", {"/?"}, nullptr, 0, "node 0 HUEWARD \"SYSOP\" syntax shown (0 s)"},
      {"a repeated option",
       {"/Ubob", "/M5000", "/O4", "/m30"},
       nullptr,
       1,
       "node 4 HUEWARD \"BOB\" error, exit code 1: /M was given more than once: the door did "
       "not start. (0 s)"},
      {"/X", {"/X"}, nullptr, 0, "node 0 HUEWARD \"SYSOP\" user file reset (/X) (0 s)"},
      {"/X refused",
       {"/X"},
       [](auto& sim) { sim.files.setReadOnly(std::string(kDir) + "HUEWARD.DAT", true); },
       1,
       "node 0 HUEWARD \"SYSOP\" error, exit code 1: Unable to open user file for writing. (0 s)"},
      {"no HUEWARD.CFG",
       {"/Uann"},
       [](auto& sim) { sim.files.remove(std::string(kDir) + "HUEWARD.CFG"); },
       1,
       "node - HUEWARD \"\" error, exit code 1: Cannot open HUEWARD.CFG file, or not enough "
       "lines in file. (0 s)"},
      {"no HUEWARD.DAT",
       {"/Uann"},
       [](auto& sim) { sim.files.remove(std::string(kDir) + "HUEWARD.DAT"); },
       1,
       "node 0 HUEWARD \"ANN\" error, exit code 1: Unable to open user data file. (0 s)"},
      // The terminal's update finds no memory while the editor waits for a key.
      {"out of memory",
       {},
       [](auto& sim) {
         sim.display.on_flush = [&sim] {
           if (sim.clock.nowMs() >= 1000) throw std::bad_alloc();
         };
       },
       1,
       "node 0 HUEWARD \"SYSOP\" error, exit code 1: Out of memory (code 8). (1 s)"},
      {"the save failing",
       {},
       [](auto& sim) {
         sim.keyboard.pushKeys({kEsc}, 1000);
         // Another program takes the user file's lock while HUEPUSH runs, and keeps it.
         sim.machine.on_command = [&sim](std::string_view) {
           sim.files.foreignLock(std::string(kDir) + "HUEWARD.DAT", 0, 1'000'000, true);
         };
       },
       1,
       ""},
  };
  // Lines whose time the case's clock decides: only the end is checked.
  const std::map<std::string, std::string> ends = {
      {"the last minute counted between keys", "\" time limit ("},
      {"the caller gone while the user file was locked", "\" caller gone, nothing saved ("},
      {"the save failing",
       "\" error, exit code 1: User data file is locked by another program: your colors were not "
       "saved. ("},
      {"forty control characters as the name", " HUEWARD \"" +
                                                   [] {
                                                     std::string s;
                                                     for (int i = 0; i < 40; ++i) s += "^B";
                                                     return s;
                                                   }() +
                                                   "\" saved and handed off ("},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    platform::sim::SimPlatform sim;
    sim.files.put(std::string(kDir) + "HUEWARD.CFG", std::string(kConfigText));
    sim.files.put(std::string(kDir) + "HUEWARD.DAT", emptyDat());
    sim.files.put(log, std::string("an earlier line\n"));
    if (c.setUp) c.setUp(sim);
    std::vector<std::string> args = {"HUEWARD"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    EXPECT_EQ(runWhole(sim, args), c.exit_code);
    std::string text = sim.files.text(log);
    ASSERT_EQ(text.substr(0, 16), "an earlier line\n");
    std::string line = text.substr(16);
    ASSERT_FALSE(line.empty());
    EXPECT_EQ(line.find('\n'), line.size() - 1) << line;
    // The local date and time of the end, to the second.
    EXPECT_TRUE(
        std::regex_match(line.substr(0, 20), std::regex("1990-06-15T12:[0-9]{2}:[0-9]{2} ")))
        << line;
    if (c.line.empty()) {
      EXPECT_NE(line.find(ends.at(c.what)), std::string::npos) << line;
    } else {
      EXPECT_EQ(line.substr(20), c.line + "\n");
    }
  }
}

TEST_F(DoorRun, NoLogIsMadeAndALogThatCannotBeWrittenChangesNoEnd) {
  sim.keyboard.pushKeys({kEsc}, 500);
  EXPECT_EQ(run({}), 0);
  EXPECT_FALSE(sim.files.exists(std::string(kDir) + "HUEWARD.LOG"));

  const std::string log = std::string(kDir) + "HUEWARD.LOG";
  for (int kind = 0; kind < 2; ++kind) {
    sim.files.put(dat, emptyDat());
    if (kind == 0) {
      sim.files.mkdir(log);
    } else {
      sim.files.remove(log);
      sim.files.put(log, std::string("kept\n"));
      sim.files.setReadOnly(log, true);
    }
    sim.keyboard.pushKeys({kEsc}, sim.clock.nowMs() + 500);
    EXPECT_EQ(run({}), 0);
    EXPECT_EQ(datCount(), 1);
    expectScreenRestoredAndCleared();
    sim.files.remove(dat);
    EXPECT_EQ(run({}), 1);
    EXPECT_EQ(sim.screen.text(1, 1, 30), "Unable to open user data file.");
  }
  EXPECT_EQ(sim.files.text(log), "kept\n");
}

TEST(DoorUpdates, KeysTypedAheadGiveOneUpdateAndKeysOneByOneOneEach) {
  RenderedRun one;
  one.sim.keyboard.pushKeys({' '}, 1000);
  one.sim.keyboard.pushKeys({kEsc}, 3000);
  std::vector<size_t> step = one.updatesAfterTheFirstScreen();
  ASSERT_EQ(step.size(), 1u);

  RenderedRun burst;
  burst.sim.keyboard.pushKeys(std::vector<uint8_t>(30, ' '), 1000);
  burst.sim.keyboard.pushKeys({kEsc}, 3000);
  std::vector<size_t> merged = burst.updatesAfterTheFirstScreen();
  ASSERT_EQ(merged.size(), 1u);
  EXPECT_LE(merged[0], 2 * step[0]);
  // Every key was handled: 30 steps from Lt Gray (7) give 37 mod 16, Magenta (5).
  auto saved = burst.sim.files.get(std::string(kDir) + "HUEWARD.DAT");
  ASSERT_TRUE(saved);
  hue_test_support::UserFileView view = readUserFile(*saved);
  ASSERT_EQ(view.size, kUserCountBytes + kUserRecordBytes);
  EXPECT_EQ(view.records[0].colors[0], 5);

  RenderedRun apart;
  for (int i = 0; i < 30; ++i) apart.sim.keyboard.pushKeys({' '}, 1000 + 200 * i);
  apart.sim.keyboard.pushKeys({kEsc}, 8000);
  EXPECT_EQ(apart.updatesAfterTheFirstScreen().size(), 30u);
}

// Keys that keep coming faster than they are shown (every clock reading takes a millisecond
// here, so that handling them takes time): the screen is brought up to date between batches, at
// least every Display::kUpdateWhileKeysMs, and every key is handled.
TEST_F(DoorRun, KeysThatKeepComingAreShownInBatches) {
  sim.keyboard.pushKeys(std::vector<uint8_t>(2001, ' '), 1000);
  sim.keyboard.pushKeys({kEsc}, 1000);
  sim.clock.setStepPerReadMs(1);
  EXPECT_EQ(run({}), 0);
  int64_t last = 1000, longest = 0;  // from the first key to the end of the run
  for (const Frame& f : frames) {
    if (f.ms < 1000) continue;
    longest = std::max(longest, f.ms - last);
    last = f.ms;
  }
  longest = std::max(longest, sim.clock.nowMs() - last);
  ASSERT_GT(sim.clock.nowMs(), 1000 + 2001);  // the keys took at least a millisecond each
  EXPECT_LE(longest, platform::Display::kUpdateWhileKeysMs + 10);
  auto r = stored("SYSOP");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->colors[0], 8);  // Lt Gray (7) and 2001 steps: 2008 mod 16
}

TEST_F(DoorRun, BinaryConfigurationDoesNotHurt) {
  std::string binary;
  for (int i = 0; i < 3000; ++i) binary.push_back(static_cast<char>((i * 131 + 7) & 0xFF));
  binary += "\n\n\n\n";
  sim.files.put(cfg, binary);
  sim.keyboard.pushKeys({kEsc}, 100);
  EXPECT_EQ(run({}), 0);
  EXPECT_EQ(datCount(), 1);
}

}  // namespace
}  // namespace door
