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

// Frame of the help box: code page 437 single lines, columns 4 to 73, around 68 columns of
// content (columns 5-72).
constexpr size_t kBoxContentColumns = 68;
constexpr std::string_view kBoxLeft = "   \xB3";
constexpr std::string_view kBoxRight = "\\wh\xB3\n\r";

// A border of the frame: its corners around a horizontal line over the content columns.
std::string boxBorder(std::string_view start, char left_corner, char right_corner) {
  std::string line(start);
  line += "   ";
  line += left_corner;
  line.append(kBoxContentColumns, '\xC4');
  line += right_corner;
  line += "\n\r";
  return line;
}

// The help box's pages 1 and 2, each row as a page turn prints it from column 6 (columns
// 6-71). A full paint draws the same rows in columns 5-72: a blank before each and one more at
// the page's gap, the row's end for the key summary (so that every word stands where a turn
// puts it) and the right-hand column for the color letters (drawn from column 47 by a full
// paint, from 46 by a turn).
constexpr int kTurnColumn = 6;
constexpr size_t kTurnColumns = 66;
struct HelpPage {
  std::array<std::string_view, 4> rows;
  int full_paint_gap_column;  // the column a turn prints there, where a full paint adds a blank
};
constexpr std::array<HelpPage, 2> helpPages = {{
    {{"Left/Backspace - Previous Color     ^R  - Redraw Screen           ",
      "Right/Spacebar - Next Color       F2/^U - Reset to SL Colors      ",
      "     Up        - Cursor Up                                        ",
      " Down/Return   - Cursor Down      F1/^J - More Help               "},
     kTurnColumn + static_cast<int>(kTurnColumns)},
    {{" B - Black, Blue, Brown, Lt Blue        Y - Yellow                ",
      " G - Green, Grey, Dk Grey, Lt Green     W - White                 ",
      " R - Red, Lt Red                        C - Cyan, Lt Cyan         ",
      " M - Magenta, Lt Magenta                                          "},
     46},
}};
static_assert([] {
  for (const HelpPage& page : helpPages)
    for (std::string_view row : page.rows)
      if (row.size() != kTurnColumns) return false;
  return kTurnColumns + 2 == kBoxContentColumns;
}());

const HelpPage& helpPage(int16_t page) {
  return helpPages[static_cast<size_t>(page - 1)];
}

// One row of a page as a full paint draws it (columns 5-72).
std::string fullPaintRow(const HelpPage& page, size_t row) {
  std::string_view text = page.rows[row];
  size_t gap = static_cast<size_t>(page.full_paint_gap_column - kTurnColumn);
  std::string line = " ";
  line += text.substr(0, gap);
  line += ' ';
  line += text.substr(gap);
  return line;
}

constexpr std::string_view kHeadingStart = "\\wh   \\lg";
constexpr std::string_view kHeadingEnd = "\\wh \\lcScreen Colors Setup\n\r";
constexpr std::string_view kBottomLine =
    "\n\n\n\r   Press ESC when done    Press F1/^J for Help    Press ^R to Redraw Screen  ";
constexpr std::string_view kSample = " Sample ";

// The preview on rows 20 and 21: a few lines of a BBS session drawn in the caller's colors,
// each part in the color of the item whose role it plays, as that item's sample shows it. The
// hot keys of the menu line are Command and the rest of its words Normal Text; the bar is the
// inverse pair. The blanks between the parts are left as the window was cleared.
struct PreviewPart {
  int row, column;
  int item;  // the item whose sample's look the part has (1 for the inverse pair)
  std::string_view text;
};
constexpr std::array<PreviewPart, 15> previewParts = {{
    {20, 4, 5, "Main Menu"},
    {20, 14, 1, " Msg 12/40 "},
    {20, 26, 0, "in"},
    {20, 29, 4, "General Chat"},
    {20, 42, 9, "(3 new)"},
    {20, 51, 7, "You have new mail."},
    {21, 4, 3, "R"},
    {21, 5, 0, "ead"},
    {21, 9, 3, "P"},
    {21, 10, 0, "ost"},
    {21, 14, 3, "G"},
    {21, 15, 0, "oodbye"},
    {21, 23, 10, "Command: "},
    {21, 32, 6, "X"},
    {21, 35, 8, "Unknown command!"},
}};
// Every item but Inverse Background (drawn with Inverse Text) has a part; the parts stand in
// order, apart, and within the row.
static_assert([] {
  std::array<bool, common::kItemCount> shown{};
  for (size_t i = 0; i < previewParts.size(); ++i) {
    const PreviewPart& part = previewParts[i];
    shown[static_cast<size_t>(part.item)] = true;
    if (part.column + static_cast<int>(part.text.size()) > 81) return false;
    if (i > 0) {
      const PreviewPart& before = previewParts[i - 1];
      if (part.row < before.row) return false;
      if (part.row == before.row &&
          part.column < before.column + static_cast<int>(before.text.size()))
        return false;
    }
  }
  for (size_t item = 0; item < shown.size(); ++item)
    if (!shown[item] && item != 2) return false;
  return true;
}());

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

// The attribute of an item's sample: its color on black, the two inverse items one look (the
// inverse text on the inverse background, which the console takes as 0..7). A color byte
// outside 0..15 is drawn in its low four bits, never as a blinking color.
uint8_t sampleAttribute(const DoorState& s, int item) {
  if (item == 1 || item == 2) {
    return static_cast<uint8_t>((itemColor(s, 1) & 0x0F) | (itemColor(s, 2) & 0x07) << 4);
  }
  return static_cast<uint8_t>(itemColor(s, item) & 0x0F);
}

bool sameLook(int item, int other) {
  auto look = [](int i) { return i == 2 ? 1 : i; };
  return look(item) == look(other);
}

void drawPreviewPart(platform::Console& console, const PreviewPart& part, uint8_t attr) {
  console.gotoXY(part.column, part.row);
  console.setTextAttr(attr);
  console.write(part.text);
}

void drawHelpBox(DoorState& s) {
  render(s, boxBorder("\\wh", '\xDA', '\xBF'));
  for (size_t row = 0; row < 4; ++row) {
    std::string line(kBoxLeft);
    if (s.helpPage == 1 || s.helpPage == 2) {
      line += "\\lc";
      line += fullPaintRow(helpPage(s.helpPage), row);
    } else {
      line += "     ";
      line += logoRows[row];
    }
    line += kBoxRight;
    render(s, line);
  }
  render(s, boxBorder("", '\xC0', '\xD9'));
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
  // With the color codes off every text drawn through them is in this attribute.
  const uint8_t plain = console.textAttr();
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
    // The preview last, so that a slow line has the menu first; the paint still ends where
    // the key hints leave the cursor and the attribute.
    int column = console.whereX(), row = console.whereY();
    uint8_t attr = console.textAttr();
    if (s.caller.displayMode == 'N') {
      for (const PreviewPart& part : previewParts) drawPreviewPart(console, part, plain);
    } else {
      drawPreview(s, kEveryItem);
    }
    console.gotoXY(column, row);
    console.setTextAttr(attr);
  }
  if (mode == PaintItems) drawPreview(s, kEveryItem);
}

void cycleHelpPage(DoorState& s) {
  ++s.helpPage;
  if (s.helpPage == 1 || s.helpPage == 2) {
    platform::Console& console = s.p.console;
    console.textColor(11);
    console.textBackground(0);
    const HelpPage& page = helpPage(s.helpPage);
    for (int row = 0; row < 4; ++row) {
      console.gotoXY(kTurnColumn, row + 2);
      console.write(page.rows[static_cast<size_t>(row)]);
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
  // Items 1 and 2 share one look: both samples are drawn.
  console.setTextAttr(sampleAttribute(s, item));
  if (item == 1 || item == 2) {
    console.gotoXY(kSampleColumn, itemRow(1));
    console.write(kSample);
    console.gotoXY(kSampleColumn, itemRow(2));
    console.write(kSample);
    return;
  }
  console.gotoXY(kSampleColumn, itemRow(item));
  console.write(kSample);
}

void drawPreview(DoorState& s, int item) {
  // With the color codes off the preview is in the plain attribute whatever the colors are.
  if (s.caller.displayMode == 'N') return;
  for (const PreviewPart& part : previewParts) {
    if (item == kEveryItem || sameLook(part.item, item)) {
      drawPreviewPart(s.p.console, part, sampleAttribute(s, part.item));
    }
  }
}

}  // namespace door
