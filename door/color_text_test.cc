#include "door/color_text.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/console.h"
#include "platform/screen.h"

namespace door {
namespace {

struct RenderCase {
  const char* name;
  std::string text;
  uint8_t start_attr;
  char display_mode;
  std::string expected_chars;           // what lands on row 1 from column 1
  std::vector<uint8_t> expected_attrs;  // the attribute of each of those cells
  uint8_t end_attr;
};

class RenderTest : public ::testing::TestWithParam<RenderCase> {};

TEST_P(RenderTest, PrintsTextAndSwitchesColors) {
  const RenderCase& c = GetParam();
  platform::Screen screen;
  platform::Console console(screen);
  console.window(1, 1, 80, 24);
  console.setTextAttr(c.start_attr);
  renderColorText(console, c.display_mode, c.text, 11);
  EXPECT_EQ(screen.text(1, 1, static_cast<int>(c.expected_chars.size())), c.expected_chars);
  for (size_t i = 0; i < c.expected_attrs.size(); ++i) {
    EXPECT_EQ(screen.at(static_cast<int>(i) + 1, 1).attr, c.expected_attrs[i])
        << "column " << i + 1;
  }
  EXPECT_FALSE(screen.at(static_cast<int>(c.expected_chars.size()) + 1, 1).written);
  EXPECT_EQ(console.textAttr(), c.end_attr);
}

// Attributes: foreground + 16 * background + 128 for blink.
INSTANTIATE_TEST_SUITE_P(
    Codes, RenderTest,
    ::testing::Values(
        RenderCase{"PlainText", "plain", 0x07, 'C', "plain", {7, 7, 7, 7, 7}, 0x07},
        RenderCase{"UpperCase", "\\WHa", 0x17, 'C', "a", {0x1F}, 0x1F},
        RenderCase{"LowerCase", "\\wha", 0x17, 'C', "a", {0x1F}, 0x1F},
        RenderCase{"MixedCase", "\\Wha\\lRb", 0x17, 'C', "ab", {0x1F, 0x1C}, 0x1C},
        RenderCase{"UnknownCodePrinted", "\\xyz", 0x07, 'C', "\\xyz", {7, 7, 7, 7}, 0x07},
        RenderCase{"NonLetterAfterBackslash", "\\1wh", 0x07, 'C', "\\1wh", {7, 7, 7, 7}, 0x07},
        RenderCase{"DoubleBackslash", "\\\\rdX", 0x07, 'C', "\\X", {0x07, 0x04}, 0x04},
        RenderCase{"TwoColorsOnStartBackground",
                   "\\lcab\\whcd",
                   0x20,
                   'C',
                   "abcd",
                   {0x2B, 0x2B, 0x2F, 0x2F},
                   0x2F},
        RenderCase{"InverseOfBrightSetsBlinkBit", "\\ivx", 0x0B, 'C', "x", {176}, 176},
        RenderCase{"InverseOfDarkOnBlue", "\\ivx", 0x10, 'C', "x", {1}, 1},
        RenderCase{"BlinkKeepsColors", "\\bix", 0x1E, 'C', "x", {0x9E}, 0x9E},
        RenderCase{
            "ColorAfterBlinkStopsBlinking", "\\bix\\why", 0x1E, 'C', "xy", {0x9E, 0x1F}, 0x1F},
        RenderCase{"NormalIsLightCyanOnBlack", "\\nox", 0xDE, 'C', "x", {0x0B}, 0x0B},
        RenderCase{"DisplayModeNKeepsColors",
                   "\\rdRed\\bi\\iv!",
                   0x1E,
                   'N',
                   "Red!",
                   {0x1E, 0x1E, 0x1E, 0x1E},
                   0x1E},
        RenderCase{"OnlyCodes", "\\bl\\bi", 0x07, 'C', "", {}, 0x81},
        RenderCase{"CutOffCodeAtEnd", "ab\\w", 0x07, 'C', "ab\\w", {7, 7, 7, 7}, 0x07},
        RenderCase{"TextEndsAtZeroByte", std::string("a\0\\rdb", 6), 0x07, 'C', "a", {7}, 0x07}),
    [](const ::testing::TestParamInfo<RenderCase>& param_info) { return param_info.param.name; });

TEST(RenderText, LineEndLeavesCursorInFirstColumnOfNextLine) {
  platform::Screen screen;
  platform::Console console(screen);
  console.window(1, 1, 80, 24);
  console.gotoXY(10, 3);
  renderColorText(console, 'C', "\\lgline\n\r", 11);
  EXPECT_EQ(console.whereX(), 1);
  EXPECT_EQ(console.whereY(), 4);
  EXPECT_EQ(screen.text(3, 10, 13), "line");
  EXPECT_EQ(screen.at(10, 3).attr, 0x0A);
}

TEST(SetTextAttribute, KeepsWhatIsMinusOneAndIgnoresAllInModeN) {
  platform::Screen screen;
  platform::Console console(screen);
  console.setTextAttr(0x9E);  // blinking yellow on blue
  setTextAttribute(console, 'C', -1, -1, 0);
  EXPECT_EQ(console.textAttr(), 0x1E);
  setTextAttribute(console, 'C', 4, -1, 1);
  EXPECT_EQ(console.textAttr(), 0x94);
  setTextAttribute(console, 'C', -1, 3, 2);  // only 1 means blink
  EXPECT_EQ(console.textAttr(), 0x34);
  setTextAttribute(console, 'N', 15, 0, 1);
  EXPECT_EQ(console.textAttr(), 0x34);
  EXPECT_EQ(currentForeground(console), 4);
  EXPECT_EQ(currentBackground(console), 3);
}

}  // namespace
}  // namespace door
