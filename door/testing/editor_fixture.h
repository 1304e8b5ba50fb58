#pragma once
// Test support for the editor: a door state on the simulated machine, and a way to see which
// cells an operation wrote (every cell is first overwritten with a marker that no drawing uses).

#include <array>
#include <set>
#include <string>
#include <string_view>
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

// The preview of rows 20 and 21 as a caller reads it (from column 1), and under each of its
// cells the item whose color it shows: 0 to 9, A for item 10, 1 for the bar of the inverse pair
// (Inverse Text on Inverse Background); a blank for a gap between the parts.
inline constexpr int kPreviewRow = 20;
inline constexpr std::array<std::string_view, 2> kPreviewText = {
    "   Main Menu  Msg 12/40  in General Chat (3 new)  You have new mail.",
    "   Read Post Goodbye  Command: X  Unknown command!"};
inline constexpr std::array<std::string_view, 2> kPreviewItems = {
    "   555555555 11111111111 00 444444444444 9999999  777777777777777777",
    "   3000 3000 3000000  AAAAAAAAA6  8888888888888888"};

// The item a cell of the preview shows (1 for the inverse bar), -1 for a gap or a cell outside.
inline int previewItemAt(int col, int row) {
  if (row < kPreviewRow || row > kPreviewRow + 1) return -1;
  std::string_view items = kPreviewItems[static_cast<size_t>(row - kPreviewRow)];
  if (col < 1 || static_cast<size_t>(col) > items.size()) return -1;
  char c = items[static_cast<size_t>(col - 1)];
  if (c == ' ') return -1;
  return c == 'A' ? 10 : c - '0';
}

// The preview's cells of an item (items 1 and 2: the inverse bar), or of every item for -1.
inline CellSet previewCells(int item) {
  if (item == 2) item = 1;
  CellSet cells;
  for (int row = kPreviewRow; row <= kPreviewRow + 1; ++row)
    for (int col = 1; col <= platform::Screen::kColumns; ++col) {
      int shown = previewItemAt(col, row);
      if (shown >= 0 && (item < 0 || shown == item)) cells.insert({col, row});
    }
  return cells;
}

}  // namespace door::testing
