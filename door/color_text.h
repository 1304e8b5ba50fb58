#pragma once
// Screen texts with inline color codes: a backslash and two letters switch the drawing color.

#include <array>
#include <cstdint>
#include <string_view>

#include "platform/console.h"

namespace door {

// The two upper-case letters of each code; the index is its meaning (0..15 foreground colors,
// 16 IV inverse, 17 BI blink on, 18 NO normal).
inline constexpr std::array<std::string_view, 19> colorCodeTable = {
    "BK", "BL", "GR", "CY", "RD", "MG", "BR", "GY", "DG", "LB",
    "LG", "LC", "LR", "LM", "YE", "WH", "IV", "BI", "NO"};

// Sets the whole attribute from a foreground (-1 keeps it), a background (-1 keeps it) and a
// blink flag (1 blinks). Does nothing when the display mode is 'N'.
void setTextAttribute(platform::Console& console, char displayMode, int16_t foreground,
                      int16_t background, int16_t blink);
int currentForeground(const platform::Console& console);
int currentBackground(const platform::Console& console);

// Prints text at the cursor, applying its color codes; NO sets normalColor on black.
void renderColorText(platform::Console& console, char displayMode, std::string_view text,
                     int16_t normalColor);

}  // namespace door
