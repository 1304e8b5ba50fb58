#include "platform/console.h"

#include <cstdio>
#include <string>

namespace platform {

void Console::endStream() {
  if (!streaming_) return;
  streaming_ = false;
  // The stream went to the terminal as text at its own cursor, laid out there by the
  // terminal's rules: what the model holds of it is no picture of the terminal, and is never
  // sent again at a guessed place. Only the stream has written the model so far.
  screen_.forgetWritten();
}

void Console::window(int left, int top, int right, int bottom) {
  if (left < 1 || top < 1 || right > Screen::kColumns || bottom > Screen::kRows || left > right ||
      top > bottom) {
    return;
  }
  endStream();
  left_ = left;
  top_ = top;
  right_ = right;
  bottom_ = bottom;
  x_ = left_;
  y_ = top_;
}

void Console::gotoXY(int x, int y) {
  int col = left_ + x - 1;
  int row = top_ + y - 1;
  if (x < 1 || y < 1 || col > right_ || row > bottom_) return;
  endStream();
  x_ = col;
  y_ = row;
}

void Console::textColor(int color) {
  attr_ = static_cast<uint8_t>((attr_ & 0x70) | (color & 0x8F));
}

void Console::textBackground(int color) {
  attr_ = static_cast<uint8_t>((attr_ & 0x8F) | ((color & 0x07) << 4));
}

void Console::clrScr() {
  endStream();
  screen_.fill(left_, top_, right_, bottom_, attr_);
  x_ = left_;
  y_ = top_;
}

void Console::lineFeed() {
  if (y_ < bottom_) {
    ++y_;
  } else {
    screen_.scrollUp(left_, top_, right_, bottom_, attr_);
  }
}

void Console::putChar(uint8_t ch) {
  if (streaming_) stream_.push_back(StreamItem{ch, attr_});
  switch (ch) {
    case 7:
      ++bells_;
      return;
    case 8:
      if (x_ > left_) --x_;
      return;
    case 10:
      lineFeed();
      return;
    case 13:
      x_ = left_;
      return;
    default:
      break;
  }
  putGlyph(ch);
}

void Console::putGlyph(uint8_t ch) {
  screen_.put(x_, y_, ch, attr_);
  if (x_ < right_) {
    ++x_;
  } else {
    x_ = left_;
    lineFeed();
  }
}

void Console::write(std::string_view text) {
  for (char c : text) putChar(static_cast<uint8_t>(c));
}

void Console::writeGlyphs(std::string_view text) {
  // A stream goes to the terminal as bytes, where a control character would act: glyphs end
  // it, so that they reach the terminal as cells.
  if (!text.empty()) endStream();
  for (char c : text) putGlyph(static_cast<uint8_t>(c));
}

void Console::vprintf(const char* format, va_list args) {
  char small[256];
  va_list copy;
  va_copy(copy, args);
  int n = std::vsnprintf(small, sizeof small, format, copy);
  va_end(copy);
  if (n < 0) return;
  if (static_cast<size_t>(n) < sizeof small) {
    write(std::string_view(small, static_cast<size_t>(n)));
    return;
  }
  std::string big(static_cast<size_t>(n) + 1, '\0');
  std::vsnprintf(big.data(), big.size(), format, args);
  big.resize(static_cast<size_t>(n));
  write(big);
}

void Console::printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  vprintf(format, args);
  va_end(args);
}

int Console::takeBells() {
  int n = bells_;
  bells_ = 0;
  return n;
}

std::vector<StreamItem> Console::takeStream() {
  std::vector<StreamItem> out;
  out.swap(stream_);
  return out;
}

}  // namespace platform
