#pragma once
// The door's program-wide state: one instance, owned by the door's run function and passed
// down to every operation.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/door_types.h"
#include "platform/platform.h"

namespace door {

// Why the door ends: one kind for each ending.
enum class DoorEnd {
  kEscape,        // ESC: the hand-off ran (its result in handOffStatus)
  kLastMinute,    // the clock step counted the last minute between two keys, and the key after
                  // it was handled
  kTimeLimit,     // the minutes ran out while the door waited for a key
  kIdle,          // the door waited the caller's idle minutes for a key
  kCallerGone,    // end of input, hang-up or termination while the door waited for a key
  kGoneAtLookup,  // the caller left while another program held the user file: nothing saved
};

struct DoorState {
  explicit DoorState(platform::Platform& platform) : p(platform) {}
  platform::Platform& p;
  common::DoorPaths paths;
  common::CallerInfo caller;
  common::DoorConfig config;
  common::UserColorRecord record;  // the current record
  int16_t recordCount = 0;
  // Set when the editor loop is to end after the key being handled: why (ESC or the last
  // minute).
  std::optional<DoorEnd> doorDone;
  int64_t lastTick = 0;     // elapsed seconds (Clock::elapsedSeconds) of the last counted minute
  int16_t currentItem = 0;  // selected ColorItem, 0..10
  int16_t helpPage = 0;     // 0 logo, 1 key summary, 2 color letters
  // What the hand-off on ESC returned (0 when the colors were stored); 0 before ESC.
  int handOffStatus = 0;
  // The status line's text, its cells, and the caller's values they were made from: made again
  // only when the values change, since the clock step draws the line twice before every key.
  struct StatusLine {
    common::CallerInfo caller;
    std::string text;
    std::vector<platform::Cell> cells;
  };
  std::optional<StatusLine> statusLine;
  // While the idle warning is shown on row 24: the cells it covers, as the editor had them.
  std::optional<std::array<platform::Cell, platform::Screen::kColumns>> idleWarningCovers;
};

}  // namespace door
