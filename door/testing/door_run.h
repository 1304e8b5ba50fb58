#pragma once
// Whole runs of the door on the simulated machine, for the door's tests: scripted keys, a clock
// that moves only while the door polls, files in memory, and the screen as the terminal was
// shown it (every frame the display flushed).

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "common/user_file.h"
#include "door/door.h"
#include "platform/sim/rendering_display.h"
#include "platform/sim/sim_platform.h"
#include "tests/support/user_files.h"

namespace door::testing {

inline constexpr const char* kDir = "/bbs/doors/hueward/";
inline constexpr const char* kConfigText = "; sample\nMy BBS\n\n\n7 15 1 11 14 10 12 13 12 3 14\n";
inline constexpr uint8_t kEsc = 27;

// A whole door run as HUEWARD's main runs it: its ends and exit handlers inside runProgram.
inline int runWhole(platform::sim::SimPlatform& sim, const std::vector<std::string>& args) {
  return platform::runProgram(sim.end, sim.machine, [&] { return runDoor(sim.platform, args); });
}

inline constexpr const char* kDefaultStatus =
    " User: SYSOP                     Access: 255/255  Time:   0/1440 Node 0  Color ";

using hue_test_support::kUserCountBytes;
using hue_test_support::kUserRecordBytes;
using hue_test_support::readUserFile;
using hue_test_support::userFileBytes;

inline std::vector<uint8_t> emptyDat() {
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

// The frames from the first that shows text on row row to the last that does.
struct Shown {
  int64_t from_ms = -1, to_ms = -1;
};

// The first and last frame that show text at column 1 of row row.
inline Shown shownAt(const std::vector<Frame>& frames, int row, std::string_view text) {
  Shown shown;
  for (const Frame& f : frames) {
    if (f.screen.text(row, 1, static_cast<int>(text.size())) != text) continue;
    if (shown.from_ms < 0) shown.from_ms = f.ms;
    shown.to_ms = f.ms;
  }
  return shown;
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

}  // namespace door::testing
