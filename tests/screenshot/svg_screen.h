#pragma once
// A terminal screen as an SVG picture: each cell's background as a rectangle, its character as
// SVG text in its foreground color, in the PC's sixteen text colors. The full and half blocks
// and the single-line frame characters are drawn as shapes, so that the logo and the frame
// join up whatever font the viewer has. Used by hue-screenshot.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/cp437.h"

namespace hue_screenshot {

// One cell: the Unicode character (0 or a blank for none) and the PC colors 0..15.
struct ScreenCell {
  char32_t ch = U' ';
  int fg = 7;
  int bg = 0;
};

// The PC text palette (CGA/EGA/VGA text mode), as #RRGGBB.
inline const char* pcColor(int color) {
  static const char* const kPalette[16] = {
      "#000000", "#0000AA", "#00AA00", "#00AAAA", "#AA0000", "#AA00AA", "#AA5500", "#AAAAAA",
      "#555555", "#5555FF", "#55FF55", "#55FFFF", "#FF5555", "#FF55FF", "#FFFF55", "#FFFFFF"};
  return kPalette[color & 15];
}

constexpr int kCellWidth = 10;
constexpr int kCellHeight = 20;
constexpr int kBaseline = 15;  // of the text, from the top of its cell
constexpr int kFontSize = 16;

namespace detail {

inline void appendEscaped(std::string& out, char32_t c) {
  switch (c) {
    case U'&':
      out += "&amp;";
      break;
    case U'<':
      out += "&lt;";
      break;
    case U'>':
      out += "&gt;";
      break;
    default:
      platform::appendUtf8(out, c);
  }
}

// The shapes that stand in for a block or frame character, in a cell whose top left is (x, y);
// empty for a character drawn as text.
inline std::string shapeOf(char32_t c, int x, int y, const char* color) {
  const int w = kCellWidth, h = kCellHeight, cx = x + w / 2, cy = y + h / 2;
  auto rect = [&](int rx, int ry, int rw, int rh) {
    return "<rect x=\"" + std::to_string(rx) + "\" y=\"" + std::to_string(ry) + "\" width=\"" +
           std::to_string(rw) + "\" height=\"" + std::to_string(rh) + "\" fill=\"" + color + "\"/>";
  };
  auto lines = [&](const std::string& d) {
    return "<path d=\"" + d + "\" stroke=\"" + color + "\" stroke-width=\"2\" fill=\"none\"/>";
  };
  auto pt = [](int px, int py) { return std::to_string(px) + " " + std::to_string(py); };
  switch (c) {
    case U'\u2588':  // full block
      return rect(x, y, w, h);
    case U'\u2584':  // lower half block
      return rect(x, y + h / 2, w, h / 2);
    case U'\u2580':  // upper half block
      return rect(x, y, w, h / 2);
    case U'\u2500':  // horizontal line
      return lines("M" + pt(x, cy) + "H" + std::to_string(x + w));
    case U'\u2502':  // vertical line
      return lines("M" + pt(cx, y) + "V" + std::to_string(y + h));
    case U'\u250C':  // down and right
      return lines("M" + pt(x + w, cy) + "H" + std::to_string(cx) + "V" + std::to_string(y + h));
    case U'\u2510':  // down and left
      return lines("M" + pt(x, cy) + "H" + std::to_string(cx) + "V" + std::to_string(y + h));
    case U'\u2514':  // up and right
      return lines("M" + pt(cx, y) + "V" + std::to_string(cy) + "H" + std::to_string(x + w));
    case U'\u2518':  // up and left
      return lines("M" + pt(cx, y) + "V" + std::to_string(cy) + "H" + std::to_string(x));
    default:
      return {};
  }
}

}  // namespace detail

// The screen of rows x cols cells (row by row) as an SVG document.
inline std::string screenToSvg(const std::vector<ScreenCell>& cells, int rows, int cols,
                               const std::string& title) {
  const int width = cols * kCellWidth, height = rows * kCellHeight;
  std::string out;
  out += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(width) +
         "\" height=\"" + std::to_string(height) + "\" viewBox=\"0 0 " + std::to_string(width) +
         " " + std::to_string(height) + "\">\n";
  out += "<title>";
  for (char c : title) detail::appendEscaped(out, static_cast<unsigned char>(c));
  out += "</title>\n";
  out += "<rect width=\"100%\" height=\"100%\" fill=\"#000000\"/>\n";
  auto at = [&](int r, int c) -> const ScreenCell& {
    return cells[static_cast<size_t>(r * cols + c)];
  };
  // Backgrounds: one rectangle per run of cells of one color other than black.
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < cols;) {
      int bg = at(r, c).bg, end = c + 1;
      while (end < cols && at(r, end).bg == bg) ++end;
      if (bg != 0) {
        out += "<rect x=\"" + std::to_string(c * kCellWidth) + "\" y=\"" +
               std::to_string(r * kCellHeight) + "\" width=\"" +
               std::to_string((end - c) * kCellWidth) + "\" height=\"" +
               std::to_string(kCellHeight) + "\" fill=\"" + pcColor(bg) + "\"/>\n";
      }
      c = end;
    }
  }
  // Characters: shapes for blocks and frame lines; text for runs of one foreground color,
  // stretched to their cells so that every column stays in place.
  out += "<g font-family=\"DejaVu Sans Mono, Menlo, Consolas, monospace\" font-size=\"" +
         std::to_string(kFontSize) + "\" xml:space=\"preserve\">\n";
  auto blank = [](char32_t ch) { return ch == 0 || ch == U' ' || ch == U'\u00A0'; };
  for (int r = 0; r < rows; ++r) {
    const int y = r * kCellHeight;
    for (int c = 0; c < cols;) {
      const ScreenCell& cell = at(r, c);
      std::string shape = detail::shapeOf(cell.ch, c * kCellWidth, y, pcColor(cell.fg));
      if (!shape.empty()) {
        out += shape + "\n";
        ++c;
        continue;
      }
      if (blank(cell.ch)) {
        ++c;
        continue;
      }
      int end = c + 1, last = c;
      while (end < cols && at(r, end).fg == cell.fg &&
             detail::shapeOf(at(r, end).ch, 0, 0, "").empty()) {
        if (!blank(at(r, end).ch)) last = end;
        ++end;
      }
      std::string text;
      for (int k = c; k <= last; ++k)
        detail::appendEscaped(text, blank(at(r, k).ch) ? U' ' : at(r, k).ch);
      out += "<text x=\"" + std::to_string(c * kCellWidth) + "\" y=\"" +
             std::to_string(y + kBaseline) + "\" textLength=\"" +
             std::to_string((last - c + 1) * kCellWidth) +
             "\" lengthAdjust=\"spacingAndGlyphs\" fill=\"" + pcColor(cell.fg) + "\">" + text +
             "</text>\n";
      c = last + 1;
    }
  }
  out += "</g>\n</svg>\n";
  return out;
}

}  // namespace hue_screenshot
