// The status line, the minute clock and the idle count, in whole runs of the door on the
// simulated machine: what row 25 shows, when a minute is counted, the idle warning and the
// idle end, the clock step between keys, a wall clock that is set while a caller is in the door.
#include "door/status_clock.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/testing/door_run.h"
#include "tests/support/terminal_screen.h"

namespace door {
namespace {

using namespace door::testing;
using hue_test_support::readUserFile;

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

TEST_F(DoorRun, LastMinuteRunsOutWhileWaiting) {
  EXPECT_EQ(run({"/M1"}), 0);
  int64_t shown_at = -1;
  for (const Frame& f : frames)
    if (shown_at < 0 && f.screen.text(3, 1, 19) == "Time limit reached!") shown_at = f.ms;
  EXPECT_GE(shown_at, 61'000);
  EXPECT_LT(shown_at, 62'000);
  EXPECT_TRUE(stored("SYSOP"));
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

}  // namespace
}  // namespace door
