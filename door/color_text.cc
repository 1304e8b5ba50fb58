#include "door/color_text.h"

#include "platform/ascii.h"

namespace door {

namespace {

int lookupCode(uint8_t a, uint8_t b) {
  for (size_t i = 0; i < colorCodeTable.size(); ++i) {
    if (static_cast<uint8_t>(colorCodeTable[i][0]) == a &&
        static_cast<uint8_t>(colorCodeTable[i][1]) == b) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

}  // namespace

int currentForeground(const platform::Console& console) {
  return console.textAttr() & 0x0F;
}

int currentBackground(const platform::Console& console) {
  return (console.textAttr() >> 4) & 0x07;
}

void setTextAttribute(platform::Console& console, char displayMode, int16_t foreground,
                      int16_t background, int16_t blink) {
  if (displayMode == 'N') return;
  int f = foreground == -1 ? currentForeground(console) : foreground;
  int b = background == -1 ? currentBackground(console) : background;
  int attr = f + 16 * b + (blink == 1 ? 128 : 0);
  console.setTextAttr(static_cast<uint8_t>(attr & 0xFF));
}

void renderColorText(platform::Console& console, char displayMode, std::string_view text,
                     int16_t normalColor) {
  size_t i = 0;
  // The text ends at its first zero byte, as a stored screen string does.
  size_t end = text.find('\0');
  if (end == std::string_view::npos) end = text.size();
  while (i < end) {
    uint8_t c = static_cast<uint8_t>(text[i]);
    int index = -1;
    // A backslash is a code only when two more bytes follow before the end of the text.
    if (c == '\\' && i + 2 < end) {
      index = lookupCode(platform::asciiUpper(static_cast<uint8_t>(text[i + 1])),
                         platform::asciiUpper(static_cast<uint8_t>(text[i + 2])));
    }
    if (index < 0) {
      console.putChar(c);
      ++i;
      continue;
    }
    if (index <= 15) {
      setTextAttribute(console, displayMode, static_cast<int16_t>(index), -1, 0);
    } else if (index == 16) {
      setTextAttribute(console, displayMode, static_cast<int16_t>(currentBackground(console)),
                       static_cast<int16_t>(currentForeground(console)), 0);
    } else if (index == 17) {
      setTextAttribute(console, displayMode, -1, -1, 1);
    } else {
      setTextAttribute(console, displayMode, normalColor, 0, 0);
    }
    i += 3;
  }
}

}  // namespace door
