#pragma once
// The editor screen: help box, heading, the eleven items with names and samples, key hints,
// and a preview of the BBS in the caller's colors.

#include "door/door_state.h"

namespace door {

enum PaintMode { PaintFull = 0, PaintItems = 1, PaintLogo = 2 };

void paintEditor(DoorState& s, PaintMode mode);
void cycleHelpPage(DoorState& s);
void drawItemSelected(DoorState& s, int item);
void drawItemPlain(DoorState& s, int item);
void drawSample(DoorState& s, int item);
// The preview on rows 20 and 21, a few lines of the BBS in the caller's colors: the parts of
// one item in its sample's look (for item 1 or 2 the bar of the inverse pair), or every part
// for kEveryItem. Nothing with the color codes off: the preview is then in the plain attribute
// of the full paint.
inline constexpr int kEveryItem = -1;
void drawPreview(DoorState& s, int item);

}  // namespace door
