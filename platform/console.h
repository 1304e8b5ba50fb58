#pragma once
// The text-console library: a window on the screen model, a cursor relative to it, the current
// attribute, clearing, scrolling and character output with the PC's control characters.
// Pure: it only changes the Screen it is given. The terminal shows the model (see Display).

#include <cstdarg>
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/screen.h"

namespace platform {

// One byte written while the console still streams (before the first positioning), with the
// attribute it was written in. The terminal sends these at its own cursor.
struct StreamItem {
  uint8_t byte;
  uint8_t attr;
};

class Console {
 public:
  explicit Console(Screen& screen) : screen_(screen) {}

  Screen& screen() { return screen_; }
  const Screen& screen() const { return screen_; }

  // Sets the window in screen coordinates (1-based, inclusive) and moves the cursor to its
  // top-left corner. An impossible window is ignored.
  void window(int left, int top, int right, int bottom);
  int windowLeft() const { return left_; }
  int windowTop() const { return top_; }
  int windowRight() const { return right_; }
  int windowBottom() const { return bottom_; }

  // Cursor relative to the window, from 1. A position outside the window is ignored.
  void gotoXY(int x, int y);
  int whereX() const { return x_ - left_ + 1; }
  int whereY() const { return y_ - top_ + 1; }
  // Absolute cursor position on the screen.
  int cursorColumn() const { return x_; }
  int cursorRow() const { return y_; }

  uint8_t textAttr() const { return attr_; }
  void setTextAttr(uint8_t attr) { attr_ = attr; }
  // Bits 0-3 of color are the foreground, bit 7 the blink bit; the background stays.
  void textColor(int color);
  // Bits 0-2 of color are the background; foreground and blink stay.
  void textBackground(int color);

  // Fills the window with blanks in the current attribute; cursor to its top-left corner.
  void clrScr();

  // Output at the cursor with the control characters 7, 8, 10 and 13; wraps at the window's
  // right edge and scrolls the window up when leaving its last line.
  void putChar(uint8_t ch);
  void write(std::string_view text);
  // Every byte as the glyph of its cell, control characters (0-31, 127) included: nothing is
  // acted on, so text from outside (a caller's name, a configured title) cannot ring, move
  // the cursor or scroll. Wraps and scrolls as write() does; ends the stream.
  void writeGlyphs(std::string_view text);
  void printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void vprintf(const char* format, va_list args);

  // Bells sounded since the last call.
  int takeBells();

  // Until the first window, positioning or clear, output is a stream at the terminal's cursor.
  // When it ends, the cells it wrote count as never written (the terminal shows them where it
  // laid them out, not where the model has them), so that they are never sent again.
  bool streaming() const { return streaming_; }
  std::vector<StreamItem> takeStream();

 private:
  void endStream();
  void lineFeed();
  void putGlyph(uint8_t ch);

  Screen& screen_;
  int left_ = 1, top_ = 1, right_ = Screen::kColumns, bottom_ = Screen::kRows;
  int x_ = 1, y_ = 1;  // absolute
  uint8_t attr_ = 0x07;
  int bells_ = 0;
  bool streaming_ = true;
  std::vector<StreamItem> stream_;
};

}  // namespace platform
