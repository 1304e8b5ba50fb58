#pragma once
// The editor's key loop: item moves, color steps and cycles, resets, redraw, help, banner, ESC.

#include <cstdint>

#include "door/door_state.h"

namespace door {

// Runs until doorDone is set after a key was handled.
void editorLoop(DoorState& s);
void showBanner(DoorState& s);

}  // namespace door
