#pragma once
// The editor screen: help box, heading, the eleven items with names and samples, key hints.

#include "door/door_state.h"

namespace door {

enum PaintMode { PaintFull = 0, PaintItems = 1, PaintLogo = 2 };

void paintEditor(DoorState& s, PaintMode mode);
void cycleHelpPage(DoorState& s);
void drawItemSelected(DoorState& s, int item);
void drawItemPlain(DoorState& s, int item);
void drawSample(DoorState& s, int item);

}  // namespace door
