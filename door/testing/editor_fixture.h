#pragma once
// Test support for the editor: a door state on the simulated machine, and a way to see which
// cells an operation wrote (every cell is first overwritten with a marker that no drawing uses).

#include <set>
#include <string>
#include <utility>

#include "common/door_types.h"
#include "door/door_state.h"
#include "platform/sim/sim_platform.h"

namespace door::testing {

// The colors of the sample configuration, also the first-time caller's colors.
inline constexpr std::array<int16_t, common::kItemCount> kDefaults = {7,  15, 1,  11, 14, 10,
                                                                      12, 13, 12, 3,  14};

struct EditorFixture {
  platform::sim::SimPlatform sim;
  DoorState s{sim.platform};

  EditorFixture() {
    s.config.titleText = "Example BBS";
    s.config.defaultColors = kDefaults;
    for (int i = 0; i < common::kItemCount; ++i)
      s.record.colors[i] = static_cast<int8_t>(kDefaults[i]);
    s.paths.programDirectory = "/bbs/doors/hueward/";
    s.paths.importCommandPath = "/bbs/doors/hueward/HUEPUSH";
    // What the status line leaves: the working window of rows 1 to 24, light gray on black.
    sim.console.window(1, 1, 80, 24);
    sim.console.setTextAttr(0x07);
  }
  platform::Screen& screen() { return sim.screen; }
};

using CellSet = std::set<std::pair<int, int>>;  // (column, row)

inline constexpr uint8_t kMarkChar = 0xFE;
inline constexpr uint8_t kMarkAttr = 0x5D;

inline void markScreen(platform::Screen& screen) {
  for (int row = 1; row <= platform::Screen::kRows; ++row)
    for (int col = 1; col <= platform::Screen::kColumns; ++col)
      screen.put(col, row, kMarkChar, kMarkAttr);
}

inline CellSet writtenCells(const platform::Screen& screen) {
  CellSet out;
  for (int row = 1; row <= platform::Screen::kRows; ++row)
    for (int col = 1; col <= platform::Screen::kColumns; ++col) {
      const platform::Cell& c = screen.at(col, row);
      if (c.ch != kMarkChar || c.attr != kMarkAttr) out.insert({col, row});
    }
  return out;
}

inline void addSpan(CellSet& cells, int row, int from_col, int to_col) {
  for (int col = from_col; col <= to_col; ++col) cells.insert({col, row});
}

inline void addRect(CellSet& cells, int left, int top, int right, int bottom) {
  for (int row = top; row <= bottom; ++row) addSpan(cells, row, left, right);
}

}  // namespace door::testing
