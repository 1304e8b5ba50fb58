// Whole runs of the door on the simulated machine: scripted keys, a clock that moves only
// while the door polls, files in memory, and the screen as the terminal was shown it.
#include "door/door.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <regex>

#include "common/user_file.h"
#include "common/user_record.h"
#include "door/status_clock.h"
#include "platform/sim/rendering_display.h"
#include "platform/sim/sim_platform.h"
#include "tests/support/terminal_screen.h"
#include "tests/support/user_files.h"

namespace door {
namespace {

// A whole door run as HUEWARD's main runs it: its ends and exit handlers inside runProgram.
int runWhole(platform::sim::SimPlatform& sim, const std::vector<std::string>& args) {
  return platform::runProgram(sim.end, sim.machine, [&] { return runDoor(sim.platform, args); });
}

constexpr const char* kDir = "/bbs/doors/hueward/";
constexpr const char* kConfigText = "; sample\nMy BBS\n\n\n7 15 1 11 14 10 12 13 12 3 14\n";
constexpr uint8_t kEsc = 27;

const char* kDefaultStatus =
    " User: SYSOP                     Access: 255/255  Time:   0/1440 Node 0  Color ";

using hue_test_support::kUserCountBytes;
using hue_test_support::kUserRecordBytes;
using hue_test_support::readUserFile;
using hue_test_support::userFileBytes;

std::vector<uint8_t> emptyDat() {
  return hue_test_support::emptyUserFile();
}

struct Frame {
  int64_t ms;
  platform::Screen screen;
};

class DoorRun : public ::testing::Test {
 protected:
  void SetUp() override {
    sim.files.put(cfg, std::string(kConfigText));
    sim.files.put(dat, emptyDat());
    sim.display.on_flush = [this] { frames.push_back(Frame{sim.clock.nowMs(), sim.screen}); };
  }

  int run(std::vector<std::string> args) {
    args.insert(args.begin(), "HUEWARD");
    return runWhole(sim, args);
  }

  std::vector<uint8_t> datBytes() { return sim.files.get(dat).value_or(std::vector<uint8_t>{}); }
  int16_t datCount() { return readUserFile(datBytes()).count.value_or(-1); }
  // The record stored under name, if any.
  std::optional<common::UserColorRecord> stored(const std::string& name) {
    platform::sim::SimPlatform probe;
    probe.files.put(dat, datBytes());
    common::UserColorRecord r;
    int16_t count = 0;
    if (common::findUserRecord(probe.platform, dat, name, r, count) != common::Lookup::kFound) {
      return std::nullopt;
    }
    return r;
  }
  bool anyFrameShows(const std::string& text) {
    for (const Frame& f : frames) {
      for (int row = 1; row <= 25; ++row) {
        if (f.screen.rowText(row).find(text) != std::string::npos) return true;
      }
    }
    return false;
  }
  void expectScreenRestoredAndCleared() {
    for (int row = 1; row <= 25; ++row) {
      EXPECT_EQ(sim.screen.rowText(row), std::string(80, ' ')) << row;
      EXPECT_EQ(sim.screen.at(1, row).attr, 0x07) << row;
    }
    EXPECT_EQ(sim.console.cursorRow(), 1);
    EXPECT_EQ(sim.console.windowBottom(), 25);
  }

  platform::sim::SimPlatform sim;
  std::string cfg = std::string(kDir) + "HUEWARD.CFG";
  std::string dat = std::string(kDir) + "HUEWARD.DAT";
  std::vector<Frame> frames;
};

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

TEST_F(DoorRun, StatusLineShowsTheCallersValues) {
  sim.keyboard.pushKeys({kEsc}, 500);
  EXPECT_EQ(run({"/Unight_owl", "/A10", "/F5", "/O12", "/T60", "/M45"}), 0);
  ASSERT_FALSE(frames.empty());
  EXPECT_EQ(frames.front().screen.text(25, 1, 79),
            " User: NIGHT OWL                 Access:  10/  5  Time:  15/  60 Node 12 Color ");
  EXPECT_TRUE(stored("NIGHT OWL"));
}

TEST(StatusLineText, NeverLongerThan79) {
  common::CallerInfo c;
  EXPECT_EQ(statusLineText(c), kDefaultStatus);
  c.userName = std::string(20, 'N');
  EXPECT_EQ(statusLineText(c).size(), 79u);  // a full name field is unchanged
  // A longer name narrows its own field by what it adds.
  c.userName = "ABCDEFGHIJKLMNOPQRSTUVWXY";
  EXPECT_EQ(statusLineText(c),
            " User: ABCDEFGHIJKLMNOPQRST      Access: 255/255  Time:   0/1440 Node 0  Color ");
  // Wide numbers take room from the name field too, down to nothing, then the line is cut.
  c.userName = "SYSOP";
  c.timeAllowed = -32768;
  c.minutesLeft = 32767;
  std::string line = statusLineText(c);
  EXPECT_EQ(line.size(), 79u);
  EXPECT_EQ(line.substr(0, 22), " User: SYSOP          ");
  EXPECT_NE(line.find("Time:-65535/-32768"), std::string::npos);
  c.userName = std::string(40, 'Z');
  c.accessLevel = c.secondaryAccess = c.nodeNumber = -32768;
  line = statusLineText(c);
  EXPECT_EQ(line.size(), 79u);
  // The numbers add 14 columns and the name 20: the name keeps 6 characters.
  EXPECT_EQ(line.substr(0, 26), " User: ZZZZZZ      Access:");
}

TEST_F(DoorRun, LongNameStaysWithin79ColumnsAndNeverScrolls) {
  sim.keyboard.pushKeys({kEsc}, 3000);
  EXPECT_EQ(run({"/UABCDEFGHIJKLMNOPQRSTUVWXY"}), 0);
  ASSERT_GE(frames.size(), 2u);
  for (const Frame& f : frames) {
    EXPECT_EQ(f.screen.text(25, 1, 27), " User: ABCDEFGHIJKLMNOPQRST");
    EXPECT_FALSE(f.screen.at(80, 25).written);
    EXPECT_EQ(f.screen.rowText(24), std::string(80, ' '));  // nothing scrolled up into it
  }
  // The whole name is the key of the record.
  EXPECT_TRUE(stored("ABCDEFGHIJKLMNOPQRSTUVWXY"));
}

int minutesUsed(const platform::Screen& screen) {
  std::string row = screen.rowText(25);
  size_t at = row.find("Time:");
  return at == std::string::npos ? -1 : std::stoi(row.substr(at + 5, 4));
}

TEST_F(DoorRun, AMinuteIsCountedAt61SecondsOfWaiting) {
  sim.keyboard.pushKeys({kEsc}, 125'000);
  EXPECT_EQ(run({"/M10", "/T10"}), 0);
  int seen_zero_at_60 = 0;
  for (const Frame& f : frames) {
    int expected = f.ms < 61'000 ? 0 : f.ms < 122'000 ? 1 : 2;
    EXPECT_EQ(minutesUsed(f.screen), expected) << f.ms;
    if (f.ms >= 60'000 && f.ms < 61'000) ++seen_zero_at_60;
  }
  EXPECT_GT(seen_zero_at_60, 0);
  EXPECT_EQ(datCount(), 1);
}

// The frames from the first that shows text on row row to the last that does.
struct Shown {
  int64_t from_ms = -1, to_ms = -1;
};

TEST_F(DoorRun, NoMinutesLeftEndsWithinASecondWithTheMessageHeldTwoSeconds) {
  for (const char* mode : {"/GC", "/GN"}) {
    SCOPED_TRACE(mode);
    frames.clear();
    sim.files.put(dat, emptyDat());
    // The record is on file before the message's pause begins.
    int64_t saved_by = -1;
    sim.display.on_flush = [&] {
      frames.push_back(Frame{sim.clock.nowMs(), sim.screen});
      if (saved_by < 0 && datCount() == 1) saved_by = sim.clock.nowMs();
    };
    int64_t start = sim.clock.nowMs();
    EXPECT_EQ(run({"/M0", mode}), 0);
    Shown message;
    for (const Frame& f : frames) {
      if (f.screen.text(3, 1, 19) != "Time limit reached!") continue;
      if (message.from_ms < 0) message.from_ms = f.ms;
      message.to_ms = f.ms;
      // White on black; with /GN the attribute that was current, which the editor's paint
      // leaves at white on black as well.
      EXPECT_EQ(f.screen.at(1, 3).attr, 0x0F);
    }
    ASSERT_GE(message.from_ms, 0);
    EXPECT_LE(message.from_ms - start, 1000);
    EXPECT_GE(message.to_ms - message.from_ms, 1990);  // held 2 s (to the clock's hundredths)
    EXPECT_LE(message.to_ms - message.from_ms, 2100);
    EXPECT_GE(saved_by, 0);
    EXPECT_LE(saved_by, message.from_ms + 20);
    EXPECT_TRUE(stored("SYSOP"));
    EXPECT_TRUE(sim.machine.commands.empty());
    expectScreenRestoredAndCleared();
  }
}

TEST_F(DoorRun, AKeyOrAHangUpEndsTheTimeLimitMessagesPause) {
  sim.keyboard.pushKeys({0, platform::scan::kF1}, 1500);  // an extended key, taken whole
  EXPECT_EQ(run({"/M0"}), 0);
  EXPECT_TRUE(anyFrameShows("Time limit reached!"));
  EXPECT_LT(sim.clock.nowMs(), 1600);
  EXPECT_TRUE(sim.keyboard.empty());
  EXPECT_TRUE(stored("SYSOP"));

  frames.clear();
  sim.files.put(dat, emptyDat());
  sim.keyboard.hangUpAt(sim.clock.nowMs() + 1500);
  int64_t start = sim.clock.nowMs();
  EXPECT_EQ(run({"/M0"}), 0);
  EXPECT_LT(sim.clock.nowMs() - start, 1600);
  EXPECT_TRUE(stored("SYSOP"));
  expectScreenRestoredAndCleared();
}

TEST_F(DoorRun, FailedHandOffIsShownOnRow24AndHeldThenTheRecordIsSaved) {
  sim.machine.command_status = 1;  // HUEPUSH: the BBS's version is not the one it knows
  int64_t saved_by = -1;
  sim.display.on_flush = [&] {
    frames.push_back(Frame{sim.clock.nowMs(), sim.screen});
    if (saved_by < 0 && datCount() == 1) saved_by = sim.clock.nowMs();
  };
  // Keys typed during the hand-off do not cut the message short.
  sim.machine.on_command = [&](std::string_view) { sim.keyboard.pushKeys({'q', 'q'}); };
  sim.keyboard.pushKeys({'y', kEsc}, 1000);
  EXPECT_EQ(run({}), 0);
  ASSERT_EQ(sim.machine.commands.size(), 1u);
  Shown line;
  for (const Frame& f : frames) {
    if (f.screen.text(24, 1, 41) != "Your colors could not be stored (code 1).") continue;
    if (line.from_ms < 0) line.from_ms = f.ms;
    line.to_ms = f.ms;
    EXPECT_EQ(f.screen.at(1, 24).attr, 0x4F);             // white on red
    EXPECT_EQ(f.screen.text(9, 38, 49), " Yellow     ");  // the editor stays behind it
  }
  ASSERT_GE(line.from_ms, 1000);
  EXPECT_GE(line.to_ms - line.from_ms, 1990);
  EXPECT_GE(saved_by, 0);
  EXPECT_LE(saved_by, line.from_ms + 20);
  auto r = stored("SYSOP");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->colors[0], 14);
  expectScreenRestoredAndCleared();
}

TEST_F(DoorRun, HandOffLineTooLongIsShownWithItsCodeAndRunsNothing) {
  // A door directory whose quote characters the shell line must escape, four bytes each.
  std::string quoted = "/" + std::string(30, '\'') + "/";
  sim.machine.program_path = quoted + "HUEWARD";
  sim.files.put(quoted + "HUEWARD.CFG", std::string(kConfigText));
  sim.files.put(quoted + "HUEWARD.DAT", emptyDat());
  sim.keyboard.pushKeys({kEsc}, 500);
  sim.keyboard.pushKeys({' '}, 1500);  // the caller does not wait for the pause to end
  EXPECT_EQ(run({}), 0);
  EXPECT_TRUE(sim.machine.commands.empty());
  EXPECT_TRUE(anyFrameShows("Your colors could not be stored (code 256)."));
  EXPECT_LT(sim.clock.nowMs(), 1600);
  EXPECT_EQ(sim.files.get(quoted + "HUEWARD.DAT")->size(), kUserCountBytes + kUserRecordBytes);
}

TEST_F(DoorRun, WorkingHandOffShowsNoMessageAndDoesNotPause) {
  sim.keyboard.pushKeys({kEsc}, 1000);
  EXPECT_EQ(run({}), 0);
  EXPECT_FALSE(anyFrameShows("could not be stored"));
  EXPECT_LT(sim.clock.nowMs(), 1100);
  EXPECT_EQ(sim.display.drains, 0);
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

// The door's last message (the failure line, the time-limit message) is drained to the caller
// before its hold begins; a caller whose line broke meanwhile is not held for.
TEST_F(DoorRun, LastMessageDrainsFirstAndACallerGoneMeanwhileIsNotHeldFor) {
  for (bool gone : {false, true}) {
    for (const char* end : {"hand-off", "time limit"}) {
      SCOPED_TRACE(std::string(end) + (gone ? ", caller gone" : ""));
      platform::sim::SimPlatform run_sim;
      run_sim.files.put(cfg, std::string(kConfigText));
      run_sim.files.put(dat, emptyDat());
      run_sim.display.caller_gone_at_drain = gone;
      bool time_limit = std::string(end) == "time limit";
      run_sim.machine.command_status = 3;
      if (!time_limit) run_sim.keyboard.pushKeys({kEsc}, 1000);
      int64_t message_at = -1;
      run_sim.display.on_flush = [&] {
        bool shown = time_limit ? run_sim.screen.text(3, 1, 19) == "Time limit reached!"
                                : run_sim.screen.text(24, 1, 10) == "Your color";
        if (shown && message_at < 0) message_at = run_sim.clock.nowMs();
      };
      EXPECT_EQ(runWhole(run_sim, {"HUEWARD", time_limit ? "/M0" : "/M60"}), 0);
      ASSERT_GE(message_at, 0);
      EXPECT_EQ(run_sim.display.drains, 1);
      int64_t held = run_sim.clock.nowMs() - message_at;
      if (gone) {
        EXPECT_LT(held, 500);
      } else {
        EXPECT_GE(held, 1990);
      }
      EXPECT_EQ(readUserFile(run_sim.files.get(dat).value_or(std::vector<uint8_t>{})).count, 1);
    }
  }
}

TEST_F(DoorRun, LastMinuteRunsOutWhileWaiting) {
  EXPECT_EQ(run({"/M1"}), 0);
  int64_t shown_at = -1;
  for (const Frame& f : frames)
    if (shown_at < 0 && f.screen.text(3, 1, 19) == "Time limit reached!") shown_at = f.ms;
  EXPECT_GE(shown_at, 61'000);
  EXPECT_LT(shown_at, 62'000);
  EXPECT_TRUE(stored("SYSOP"));
}

// The first and last frame that show text at column 1 of row row.
Shown shownAt(const std::vector<Frame>& frames, int row, const std::string& text) {
  Shown shown;
  for (const Frame& f : frames) {
    if (f.screen.text(row, 1, static_cast<int>(text.size())) != text) continue;
    if (shown.from_ms < 0) shown.from_ms = f.ms;
    shown.to_ms = f.ms;
  }
  return shown;
}

TEST_F(DoorRun, IdleCallerIsWarnedWithAMinuteLeftThenTheDoorEnds) {
  int64_t saved_by = -1;
  sim.display.on_flush = [&] {
    frames.push_back(Frame{sim.clock.nowMs(), sim.screen});
    if (saved_by < 0 && datCount() == 1) saved_by = sim.clock.nowMs();
  };
  EXPECT_EQ(run({"/I2"}), 0);
  Shown warning = shownAt(frames, 24, kIdleWarning);
  EXPECT_GE(warning.from_ms, 60'000);
  EXPECT_LT(warning.from_ms, 61'000);
  for (const Frame& f : frames) {
    if (f.ms < warning.from_ms || f.ms > warning.to_ms) continue;
    EXPECT_EQ(f.screen.at(1, 24).attr, 0x4F) << f.ms;                    // white on red
    EXPECT_EQ(f.screen.text(22, 4, 22), "Press ESC when done") << f.ms;  // the editor behind it
  }
  EXPECT_EQ(sim.console.takeBells(), 1);

  Shown message = shownAt(frames, 3, "No key for 2 minutes: the door ends.");
  EXPECT_GE(message.from_ms, 120'000);
  EXPECT_LT(message.from_ms, 121'000);
  EXPECT_LT(warning.to_ms, message.from_ms);
  for (const Frame& f : frames) {
    if (f.ms == message.from_ms) {
      EXPECT_EQ(f.screen.at(1, 3).attr, 0x0F);  // white on black
    }
  }
  // Held as the time limit's message is, with the record on file first.
  EXPECT_GE(message.to_ms - message.from_ms, 1990);
  EXPECT_LE(message.to_ms - message.from_ms, 2100);
  EXPECT_GE(saved_by, 0);
  EXPECT_LE(saved_by, message.from_ms + 20);
  EXPECT_FALSE(anyFrameShows("Time limit reached!"));
  EXPECT_TRUE(stored("SYSOP"));
  EXPECT_TRUE(sim.machine.commands.empty());
  expectScreenRestoredAndCleared();
}

TEST_F(DoorRun, AKeyInTheLastIdleMinuteTakesTheWarningAwayAndStartsTheCountAgain) {
  sim.keyboard.pushKeys({' '}, 90'000);
  EXPECT_EQ(run({"/I2", "/Uann"}), 0);
  const platform::Screen* before = nullptr;
  for (const Frame& f : frames) {
    if (f.ms < 60'000) before = &f.screen;
  }
  ASSERT_TRUE(before);
  bool checked_after_key = false;
  for (const Frame& f : frames) {
    if (f.ms < 90'000 || f.ms >= 149'000) continue;
    checked_after_key = true;
    for (int col = 1; col <= 80; ++col) {
      ASSERT_EQ(f.screen.at(col, 24), before->at(col, 24)) << f.ms << " column " << col;
    }
    EXPECT_EQ(f.screen.text(9, 38, 49), " Dk Gray    ");  // the key was handled
  }
  EXPECT_TRUE(checked_after_key);
  // The second warning a minute after the key, the end two minutes after it.
  Shown again;
  for (const Frame& f : frames) {
    if (f.ms >= 90'000 && f.screen.text(24, 1, 50) == kIdleWarning && again.from_ms < 0)
      again.from_ms = f.ms;
  }
  EXPECT_GE(again.from_ms, 150'000);
  EXPECT_LT(again.from_ms, 151'000);
  Shown message = shownAt(frames, 3, "No key for 2 minutes: the door ends.");
  EXPECT_GE(message.from_ms, 210'000);
  EXPECT_LT(message.from_ms, 211'000);
  EXPECT_EQ(sim.console.takeBells(), 2);
  auto r = stored("ANN");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->colors[0], 8);
}

// With one idle minute the warning comes after 30 seconds without a key, and a key puts the
// count back to the start: the warning never comes just after a key.
TEST_F(DoorRun, WithOneIdleMinuteTheWarningComesHalfWayAndNeverJustAfterAKey) {
  sim.keyboard.pushKeys({' '}, 40'000);
  EXPECT_EQ(run({"/I1"}), 0);
  std::vector<int64_t> warned;  // when a warning appeared
  bool shown = false;
  for (const Frame& f : frames) {
    bool now = f.screen.text(24, 1, 50) == kIdleWarning;
    if (now && !shown) warned.push_back(f.ms);
    shown = now;
  }
  ASSERT_EQ(warned.size(), 2u);
  EXPECT_GE(warned[0], 30'000);
  EXPECT_LT(warned[0], 31'000);
  EXPECT_GE(warned[1], 70'000);
  EXPECT_LT(warned[1], 71'000);
  Shown message = shownAt(frames, 3, "No key for 1 minute: the door ends.");
  EXPECT_GE(message.from_ms, 100'000);
  EXPECT_LT(message.from_ms, 101'000);
  EXPECT_EQ(sim.console.takeBells(), 2);
}

TEST_F(DoorRun, IdleMinutesOfTheOptionOrTheDefault) {
  struct Case {
    std::vector<std::string> args;
    int64_t warning_ms, end_ms;  // -1: never, within the 11 minutes before the hang-up
    const char* message;
  } cases[] = {
      {{}, 240'000, 300'000, "No key for 5 minutes: the door ends."},
      // Half the time-out when that is less than a minute.
      {{"/I1"}, 30'000, 60'000, "No key for 1 minute: the door ends."},
      {{"/I0"}, -1, -1, ""},
      // A value that is no number of minutes keeps the default.
      {{"/Ioff"}, 240'000, 300'000, "No key for 5 minutes: the door ends."},
      {{"/I0.5"}, 240'000, 300'000, "No key for 5 minutes: the door ends."},
      {{"/I-1"}, 240'000, 300'000, "No key for 5 minutes: the door ends."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    platform::sim::SimPlatform one;
    one.files.put(cfg, std::string(kConfigText));
    one.files.put(dat, emptyDat());
    one.keyboard.hangUpAt(11 * 60'000);
    int64_t warning_ms = -1, end_ms = -1;
    one.display.on_flush = [&] {
      if (warning_ms < 0 && one.screen.text(24, 1, 50) == kIdleWarning)
        warning_ms = one.clock.nowMs();
      if (end_ms < 0 && one.screen.text(3, 1, 11) == "No key for ") {
        end_ms = one.clock.nowMs();
        EXPECT_EQ(one.screen.text(3, 1, static_cast<int>(std::string(c.message).size())),
                  c.message);
      }
    };
    std::vector<std::string> args = {"HUEWARD"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    EXPECT_EQ(runWhole(one, args), 0);
    if (c.warning_ms < 0) {
      EXPECT_EQ(warning_ms, -1);
      EXPECT_EQ(end_ms, -1);
      EXPECT_GE(one.clock.nowMs(), 11 * 60'000);  // the caller's hang-up ended it
    } else {
      EXPECT_GE(warning_ms, c.warning_ms);
      EXPECT_LT(warning_ms, c.warning_ms + 1000);
      EXPECT_GE(end_ms, c.end_ms);
      EXPECT_LT(end_ms, c.end_ms + 1000);
    }
    EXPECT_EQ(readUserFile(*one.files.get(dat)).count.value_or(-1), 1);
  }
}

TEST_F(DoorRun, ClockStepBringsTheMinutesToZeroAndTheNextKeyEndsNormally) {
  // Keys come without pause, so the wait never looks at the clock; every clock reading lets a
  // second pass, so the minute is counted by the clock step between two keys.
  sim.clock.setStepPerReadMs(1000);
  sim.keyboard.pushKeys(std::vector<uint8_t>(200, 'a'));
  EXPECT_EQ(run({"/M1"}), 0);
  EXPECT_FALSE(sim.keyboard.empty());  // the door ended long before the keys ran out
  EXPECT_FALSE(anyFrameShows("Time limit reached!"));
  EXPECT_TRUE(stored("SYSOP"));
  expectScreenRestoredAndCleared();
}

TEST_F(DoorRun, CallerGoneSavesWithoutMessageOrHandOff) {
  sim.keyboard.pushKeys({'x', 0, platform::scan::kUp});
  sim.keyboard.hangUpAt(5000);
  EXPECT_EQ(run({"/UANN"}), 0);
  EXPECT_TRUE(stored("ANN"));
  EXPECT_FALSE(anyFrameShows("Time limit"));
  EXPECT_TRUE(sim.machine.commands.empty());
  expectScreenRestoredAndCleared();
}

TEST_F(DoorRun, KnownCallerRecordIsWrittenBackInPlace) {
  std::vector<uint8_t> file = userFileBytes(
      {{"ANN", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}}, {"BOB", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 15}}});
  sim.files.put(dat, file);
  sim.keyboard.pushKeys({kEsc}, 100);
  EXPECT_EQ(run({"/Ubob"}), 0);
  EXPECT_EQ(datBytes(), file);
  EXPECT_EQ(sim.files.lockLog().size(), 4u);  // lookup and save, each locked and unlocked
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

TEST_F(DoorRun, UserFileGoneByTheEndWritesNothingAndEndsWithCodeOne) {
  sim.display.on_flush = [this] { sim.files.remove(dat); };
  sim.keyboard.pushKeys({kEsc}, 1000);
  EXPECT_EQ(run({}), 1);
  EXPECT_FALSE(sim.files.exists(dat));
  // The message lands where the editor left the cursor, on row 23.
  EXPECT_EQ(sim.screen.text(23, 1, 30), "Unable to open user data file.");
  EXPECT_EQ(sim.screen.rowText(25), std::string(80, ' '));
  EXPECT_EQ(sim.files.openHandles(), 0);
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

// The system clock set forward or back while a caller is in the door, or midnight passing:
// the time limit, the idle time-out and the log's seconds run on elapsed time; the time of day
// in the log follows the wall clock.
TEST(DoorClock, AStepOfTheWallClockMovesNoTimeTheDoorCounts) {
  constexpr int64_t kHourMs = 3'600'000;
  struct Case {
    const char* what;
    const char* option;
    int64_t step_ms;         // the wall clock set at 10 s
    int64_t time_of_day_ms;  // at the start
    const char* message;
    int64_t message_ms;  // when it is first shown
    const char* line;    // the log line after the date
  } cases[] = {
      {"idle, +2 h", "/I1", 2 * kHourMs, 12 * kHourMs, "No key for 1 minute: the door ends.",
       60'000, "T14:01:02 node 0 HUEWARD \"SYSOP\" idle (62 s)\n"},
      {"idle, -2 h", "/I1", -2 * kHourMs, 12 * kHourMs, "No key for 1 minute: the door ends.",
       60'000, "T10:01:02 node 0 HUEWARD \"SYSOP\" idle (62 s)\n"},
      {"time limit, +2 h", "/M1", 2 * kHourMs, 12 * kHourMs, "Time limit reached!", 61'000,
       "T14:01:03 node 0 HUEWARD \"SYSOP\" time limit (63 s)\n"},
      {"time limit, -2 h", "/M1", -2 * kHourMs, 12 * kHourMs, "Time limit reached!", 61'000,
       "T10:01:03 node 0 HUEWARD \"SYSOP\" time limit (63 s)\n"},
      {"time limit across midnight", "/M1", 0, 24 * kHourMs - 30'000, "Time limit reached!", 61'000,
       "T00:00:33 node 0 HUEWARD \"SYSOP\" time limit (63 s)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    platform::sim::SimPlatform sim;
    const std::string log = std::string(kDir) + "HUEWARD.LOG";
    sim.files.put(std::string(kDir) + "HUEWARD.CFG", std::string(kConfigText));
    sim.files.put(std::string(kDir) + "HUEWARD.DAT", emptyDat());
    sim.files.put(log, std::string());
    sim.clock.setTimeOfDayMs(c.time_of_day_ms);
    bool stepped = false;
    int64_t shown_ms = -1;
    const int length = static_cast<int>(std::string(c.message).size());
    sim.display.on_flush = [&] {
      if (!stepped && sim.clock.nowMs() >= 10'000) {
        sim.clock.stepWallClockMs(c.step_ms);
        stepped = true;
      }
      if (shown_ms < 0 && sim.screen.text(3, 1, length) == c.message) shown_ms = sim.clock.nowMs();
    };
    EXPECT_EQ(runWhole(sim, {"HUEWARD", c.option}), 0);
    EXPECT_GE(shown_ms, c.message_ms);
    EXPECT_LT(shown_ms, c.message_ms + 1000);
    std::string line = sim.files.text(log);
    ASSERT_GE(line.size(), 10u);
    EXPECT_EQ(line.substr(10), c.line);
    EXPECT_EQ(readUserFile(*sim.files.get(std::string(kDir) + "HUEWARD.DAT")).count, 1);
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

// The door on the simulated machine with a display that renders through the terminal renderer,
// as the real terminal does: the updates it makes and their bytes.
struct RenderedRun {
  platform::sim::SimPlatform sim;
  platform::sim::RenderingDisplay display;
  platform::Platform platform{sim.console, display,     sim.keyboard,    sim.clock,
                              sim.files,   sim.machine, sim.multitasker, sim.end};
  explicit RenderedRun(platform::RenderOptions options = {}) : display(sim.console, options) {
    sim.files.put(std::string(kDir) + "HUEWARD.CFG", std::string(kConfigText));
    sim.files.put(std::string(kDir) + "HUEWARD.DAT", emptyDat());
  }
  // The bytes of every update after the first screen, up to ESC.
  std::vector<size_t> updatesAfterTheFirstScreen() {
    EXPECT_EQ(
        platform::runProgram(sim.end, sim.machine, [&] { return runDoor(platform, {"HUEWARD"}); }),
        0);
    std::vector<size_t> sent;
    for (size_t bytes : display.flushBytes())
      if (bytes > 0) sent.push_back(bytes);
    EXPECT_FALSE(sent.empty());
    if (!sent.empty()) sent.erase(sent.begin());
    return sent;
  }
};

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

// A caller's terminal of 24 rows that the door takes for 25 (its size never learned) shows
// rows 24 and 25 on its last row, whichever was drawn last: the status line, then the idle
// warning over it, and after the key that takes the warning away the status line again.
TEST(DoorUpdates, AKeyAfterTheIdleWarningGivesAShortTerminalItsLastRowBack) {
  platform::RenderOptions assumed;
  assumed.height_known = false;
  RenderedRun run(assumed);
  run.sim.keyboard.pushKeys({0, platform::scan::kDown}, 40'000);
  run.sim.keyboard.pushKeys({kEsc}, 45'000);
  EXPECT_EQ(platform::runProgram(run.sim.end, run.sim.machine,
                                 [&] {
                                   return runDoor(run.platform, {"HUEWARD", "/I1"});
                                 }),
            0);
  hue_test_support::TerminalScreen terminal(24, 80);
  std::vector<std::string> last_rows;  // the terminal's last row after each update that changed it
  size_t at = 0;
  for (size_t bytes : run.display.flushBytes()) {
    terminal.feed(std::string_view(run.display.output()).substr(at, bytes));
    at += bytes;
    std::string row = terminal.rowText(24);
    if (last_rows.empty() || last_rows.back() != row) last_rows.push_back(row);
  }
  const std::string status = std::string(kDefaultStatus) + " ";
  auto warning = std::find_if(last_rows.begin(), last_rows.end(), [](const std::string& row) {
    return row.rfind(kIdleWarning, 0) == 0;
  });
  ASSERT_NE(warning, last_rows.end());
  ASSERT_NE(warning, last_rows.begin());
  EXPECT_EQ(*(warning - 1), status);
  ASSERT_NE(warning + 1, last_rows.end());
  EXPECT_EQ(*(warning + 1), status);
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
