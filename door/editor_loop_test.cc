#include "door/editor_loop.h"

#include <gtest/gtest.h>

#include "common/user_file.h"
#include "door/door_end.h"
#include "door/editor_screen.h"
#include "door/testing/editor_fixture.h"

namespace door {
namespace {

using testing::EditorFixture;

struct LoopFixture : EditorFixture {
  LoopFixture() {
    s.paths.userFilePath = "/bbs/doors/hueward/HUEWARD.DAT";
    sim.files.put(s.paths.userFilePath, std::vector<uint8_t>{0, 0});
    s.lastTick = sim.clock.elapsedSeconds();
    paintEditor(s, PaintFull);
  }
  // Why the loop stopped.
  DoorEnd run() { return editorLoop(s); }
  // The loop, then the door's end for why it stopped, as the door runs them: the exit code.
  int runToTheEnd() {
    return platform::runProgram(sim.end, sim.machine, [&] { return endDoor(s, editorLoop(s)); });
  }
  // The last minute is counted by the clock step before the next key.
  void lastMinuteDue() {
    s.caller.minutesLeft = 1;
    s.lastTick = sim.clock.elapsedSeconds() - 61;
  }
};

TEST(EditorLoop, KeysInEitherCaseAndExtendedKeysUntilEscape) {
  LoopFixture f;
  // Down, b (on White: Black), Up as an extended key, Space, ESC.
  f.sim.keyboard.pushKeys({0, platform::scan::kDown, 'b', 0, platform::scan::kUp, ' ', 27});
  EXPECT_EQ(f.run(), DoorEnd::kEscape);
  EXPECT_EQ(f.s.doorDone, DoorEnd::kEscape);
  EXPECT_EQ(f.s.currentItem, 0);
  EXPECT_EQ(f.s.record.colors[0], 8);  // Lt Gray + 1
  EXPECT_EQ(f.s.record.colors[1], 0);  // B on White gives Black
  ASSERT_EQ(f.sim.machine.commands.size(), 1u);
  EXPECT_EQ(f.sim.machine.commands[0],
            "echo 8 0 1 11 14 10 12 13 12 3 14 | /bbs/doors/hueward/HUEPUSH");
  EXPECT_EQ(f.screen().text(9, 38, 49), " Dk Gray    ");
  EXPECT_EQ(f.screen().text(10, 38, 49), " Black      ");
  EXPECT_EQ(f.screen().at(38, 9).attr, 0x1F);
  EXPECT_EQ(f.screen().at(38, 10).attr, 0x07);
}

TEST(EditorLoop, KeyAfterTheLastMinuteIsHandledThenTheDoorEndsWithoutHandOff) {
  LoopFixture f;
  f.lastMinuteDue();
  f.sim.keyboard.pushKeys({' '});
  EXPECT_EQ(f.run(), DoorEnd::kLastMinute);
  EXPECT_EQ(f.s.caller.minutesLeft, 0);
  EXPECT_EQ(f.s.doorDone, DoorEnd::kLastMinute);
  EXPECT_EQ(f.s.record.colors[0], 8);  // the change is drawn and kept
  EXPECT_EQ(f.screen().text(9, 38, 49), " Dk Gray    ");
  EXPECT_TRUE(f.sim.machine.commands.empty());
}

TEST(EditorLoop, EscapeAfterTheLastMinuteStillHandsOff) {
  LoopFixture f;
  f.lastMinuteDue();
  f.sim.keyboard.pushKeys({27});
  EXPECT_EQ(f.run(), DoorEnd::kEscape);
  EXPECT_EQ(f.sim.machine.commands.size(), 1u);
}

TEST(EditorLoop, NoKeyWithinASecondAfterTheLastMinuteIsTheTimeLimit) {
  LoopFixture f;
  f.lastMinuteDue();
  f.sim.keyboard.pushKeys({' '}, f.sim.clock.nowMs() + 5000);
  EXPECT_EQ(f.run(), DoorEnd::kTimeLimit);  // the key wait stopped without a key
  EXPECT_LT(f.sim.clock.nowMs(), 1500);

  // The door's end for it: the record saved without a hand-off, the message held 2 seconds.
  LoopFixture g;
  g.lastMinuteDue();
  g.sim.keyboard.pushKeys({' '}, g.sim.clock.nowMs() + 5000);
  EXPECT_EQ(g.runToTheEnd(), 0);
  EXPECT_EQ(g.s.record.colors[0], 7);
  EXPECT_TRUE(g.sim.machine.commands.empty());
  EXPECT_EQ(g.sim.files.get(g.s.paths.userFilePath)->size(), 54u);
  // The time limit came within a second; its message stays 2 seconds.
  EXPECT_LT(g.sim.clock.nowMs(), 3500);
  EXPECT_FALSE(g.sim.keyboard.empty());
}

}  // namespace
}  // namespace door
