// The door's end once the caller is known, in whole runs of the door on the simulated machine:
// the time limit's message held, the line of a failed hand-off, the record saved, a caller
// gone, a user file gone by the end.
#include "door/door_end.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/testing/door_run.h"

namespace door {
namespace {

using namespace door::testing;
using hue_test_support::kUserCountBytes;
using hue_test_support::kUserRecordBytes;
using hue_test_support::readUserFile;
using hue_test_support::userFileBytes;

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

}  // namespace
}  // namespace door
