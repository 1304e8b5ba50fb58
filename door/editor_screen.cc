#include "door/editor_screen.h"

#include <array>
#include <string>
#include <string_view>

#include "door/color_text.h"
#include "door/logo.h"

namespace door {

namespace {

constexpr int16_t kNormalColor = 11;  // light cyan, the NO code's foreground
constexpr int kNameColumn = 38;
constexpr int kSampleColumn = 58;
constexpr int kFirstItemRow = 9;
constexpr size_t kTitleColumns = 56;  // the heading then ends in column 79

constexpr std::array<std::string_view, 16> colorNames = {
    " Black      ", " Blue       ", " Green      ", " Cyan       ", " Red        ", " Magenta    ",
    " Brown      ", " Lt Gray    ", " Dk Gray    ", " Lt Blue    ", " Lt Green   ", " Lt Cyan    ",
    " Lt Red     ", " Lt Magenta ", " Yellow     ", " White      "};
// The name shown for a color byte outside 0..15 (from a file written by hand).
constexpr std::string_view kUnknownColorName = " ??         ";

constexpr std::array<std::string_view, common::kItemCount> itemLabels = {
    "\\mg   1.\\lc Normal Text Color .............\n\r",
    "\\mg   2.\\lc Inverse Text Color ............\n\r",
    "\\mg   3.\\lc Inverse Background Color ......\n\r",
    "\\mg   4.\\lc Command Color .................\n\r",
    "\\mg   5.\\lc Subboard Highlight Color ......\n\r",
    "\\mg   6.\\lc Heading Color .................\n\r",
    "\\mg   7.\\lc Input/Chat Mode Color .........\n\r",
    "\\mg   8.\\lc Special Messages Color ........\n\r",
    "\\mg   9.\\lc Error Messages Color ..........\n\r",
    "\\mg  10.\\lc Alternate Color ...............\n\r",
    "\\mg  11.\\lc Prompt Color ..................\n\r",
};

// Frame of the help box: code page 437 single lines, columns 4 to 73.
constexpr std::string_view kBoxTop =
    "\\wh   \xDA\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4"
    "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4"
    "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4"
    "\xC4\xC4\xC4\xC4\xBF\n\r";
constexpr std::string_view kBoxBottom =
    "   \xC0\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4"
    "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4"
    "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4"
    "\xC4\xC4\xC4\xC4\xD9\n\r";
constexpr std::string_view kBoxLeft = "   \xB3";
constexpr std::string_view kBoxRight = "\\wh\xB3\n\r";

// The content of pages 1 and 2 as a full paint draws them (columns 5-72).
constexpr std::array<std::array<std::string_view, 4>, 2> boxPages = {{
    {" Left/Backspace - Previous Color     ^R  - Redraw Screen            ",
     " Right/Spacebar - Next Color       F2/^U - Reset to SL Colors       ",
     "      Up        - Cursor Up                                         ",
     "  Down/Return   - Cursor Down      F1/^J - More Help                "},
    {"  B - Black, Blue, Brown, Lt Blue         Y - Yellow                ",
     "  G - Green, Grey, Dk Grey, Lt Green      W - White                 ",
     "  R - Red, Lt Red                         C - Cyan, Lt Cyan         ",
     "  M - Magenta, Lt Magenta                                           "},
}};

// The texts a page turn prints from column 6 (columns 6-71).
constexpr std::array<std::array<std::string_view, 4>, 2> turnPages = {{
    {"Left/Backspace - Previous Color     ^R  - Redraw Screen           ",
     "Right/Spacebar - Next Color       F2/^U - Reset to SL Colors      ",
     "     Up        - Cursor Up                                        ",
     " Down/Return   - Cursor Down      F1/^J - More Help               "},
    {" B - Black, Blue, Brown, Lt Blue        Y - Yellow                ",
     " G - Green, Grey, Dk Grey, Lt Green     W - White                 ",
     " R - Red, Lt Red                        C - Cyan, Lt Cyan         ",
     " M - Magenta, Lt Magenta                                          "},
}};

constexpr std::string_view kHeadingStart = "\\wh   \\lg";
constexpr std::string_view kHeadingEnd = "\\wh \\lcScreen Colors Setup\n\r";
constexpr std::string_view kBottomLine =
    "\n\n\n\r   Press ESC when done    Press F1/^J for Help    Press ^R to Redraw Screen  ";
constexpr std::string_view kSample = " Sample ";

void render(DoorState& s, std::string_view text) {
  renderColorText(s.p.console, s.caller.displayMode, text, kNormalColor);
}

int itemRow(int item) {
  return kFirstItemRow + item;
}

std::string_view nameOf(int color) {
  if (color < 0 || color > 15) return kUnknownColorName;
  return colorNames[static_cast<size_t>(color)];
}

int itemColor(const DoorState& s, int item) {
  return s.record.colors[static_cast<size_t>(item)];
}

void drawHelpBox(DoorState& s) {
  render(s, kBoxTop);
  for (size_t row = 0; row < 4; ++row) {
    std::string line(kBoxLeft);
    if (s.helpPage == 1 || s.helpPage == 2) {
      line += "\\lc";
      line += boxPages[static_cast<size_t>(s.helpPage - 1)][row];
    } else {
      line += "     ";
      line += logoRows[row];
    }
    line += kBoxRight;
    render(s, line);
  }
  render(s, kBoxBottom);
}

void drawHeading(DoorState& s) {
  render(s, kHeadingStart);
  // The title is plain text: a backslash in it is shown, not read as a color code, and a
  // control character as its glyph, never acted on. It is cut so that the heading never
  // reaches column 80 and wraps.
  std::string_view title = s.config.titleText;
  title = title.substr(0, title.find('\0'));
  s.p.console.writeGlyphs(title.substr(0, kTitleColumns));
  render(s, kHeadingEnd);
}

}  // namespace

void paintEditor(DoorState& s, PaintMode mode) {
  platform::Console& console = s.p.console;
  console.textBackground(0);
  if (mode == PaintFull) console.clrScr();
  if (mode == PaintLogo) {
    for (int r = 0; r < 4; ++r) {
      console.gotoXY(6, r + 2);
      std::string line = "    ";
      line += logoRows[static_cast<size_t>(r)];
      render(s, line);
    }
  }
  if (mode == PaintFull) {
    console.gotoXY(1, 1);
    drawHelpBox(s);
    drawHeading(s);
    render(s, "\n\r");
    for (std::string_view label : itemLabels) render(s, label);
    render(s, "\n\r");
  }
  if (mode == PaintFull || mode == PaintItems) {
    for (int item = 0; item < common::kItemCount; ++item) {
      if (item == s.currentItem) {
        drawItemSelected(s, item);
      } else {
        drawItemPlain(s, item);
      }
      drawSample(s, item);
    }
  }
  if (mode == PaintFull) {
    console.textBackground(1);
    console.textColor(15);
    console.write(kBottomLine);
    console.textBackground(0);
    console.write("\n\r");
  }
}

void cycleHelpPage(DoorState& s) {
  ++s.helpPage;
  if (s.helpPage == 1 || s.helpPage == 2) {
    platform::Console& console = s.p.console;
    console.textColor(11);
    console.textBackground(0);
    const auto& texts = turnPages[static_cast<size_t>(s.helpPage - 1)];
    for (int row = 0; row < 4; ++row) {
      console.gotoXY(6, row + 2);
      console.write(texts[static_cast<size_t>(row)]);
    }
  } else if (s.helpPage >= 3) {
    s.helpPage = 0;
  }
}

void drawItemSelected(DoorState& s, int item) {
  platform::Console& console = s.p.console;
  console.gotoXY(kNameColumn, itemRow(item));
  console.textColor(s.config.defaultColors[1]);
  console.textBackground(s.config.defaultColors[2]);
  console.write(nameOf(itemColor(s, item)));
}

void drawItemPlain(DoorState& s, int item) {
  platform::Console& console = s.p.console;
  console.gotoXY(kNameColumn, itemRow(item));
  console.textColor(s.config.defaultColors[0]);
  console.textBackground(0);
  console.write(nameOf(itemColor(s, item)));
}

void drawSample(DoorState& s, int item) {
  platform::Console& console = s.p.console;
  // A color byte outside 0..15 is drawn in its low four bits, never as a blinking color.
  if (item == 1 || item == 2) {
    console.textColor(itemColor(s, 1) & 0x0F);
    console.textBackground(itemColor(s, 2));
    console.gotoXY(kSampleColumn, itemRow(1));
    console.write(kSample);
    console.gotoXY(kSampleColumn, itemRow(2));
    console.write(kSample);
    return;
  }
  console.textColor(itemColor(s, item) & 0x0F);
  console.textBackground(0);
  console.gotoXY(kSampleColumn, itemRow(item));
  console.write(kSample);
}

}  // namespace door
