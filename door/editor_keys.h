#pragma once
// One key of the editor: item moves, color steps and cycles, resets, redraw, help, banner, ESC.

#include <cstdint>

#include "door/door_state.h"

namespace door {

void showBanner(DoorState& s);

// One key, handled and drawn: code is the first key code as read (a letter counts in either
// case); for an extended key (code 0) second is its second code, otherwise not looked at.
void handleKey(DoorState& s, uint8_t code, uint8_t second);

// The color steps on a color byte taken as a signed 8-bit number.
int8_t previousColor(int8_t color);
int8_t nextColor(int8_t color);
// The color a letter key (B, C, G, M, R, W, Y) gives from the current one; B, C, G, M and R
// leave a color outside 0..15 as it is.
int8_t letterColor(uint8_t letter, int8_t color);

}  // namespace door
