// The console library's edge cases on the screen model.
#include "platform/console.h"

#include <gtest/gtest.h>

#include <string>

namespace platform {
namespace {

struct ConsoleTest : ::testing::Test {
  Screen screen;
  Console console{screen};
};

TEST_F(ConsoleTest, WrapsAtTheWindowEdgeAndScrollsOnlyTheWindow) {
  screen.put(1, 1, 'T', 0x07);   // outside the window: must stay
  screen.put(30, 5, 'R', 0x07);  // right of the window: must stay
  console.window(11, 3, 20, 5);
  console.setTextAttr(0x1E);
  console.write("0123456789abcdefghij");  // rows 3 and 4 exactly
  EXPECT_EQ(screen.text(3, 11, 20), "0123456789");
  EXPECT_EQ(screen.text(4, 11, 20), "abcdefghij");
  EXPECT_EQ(console.whereX(), 1);
  EXPECT_EQ(console.whereY(), 3);
  console.write("KLMNOPQRSTUV");  // row 5 full, then a wrap past the last row scrolls
  EXPECT_EQ(screen.text(3, 11, 20), "abcdefghij");
  EXPECT_EQ(screen.text(4, 11, 20), "KLMNOPQRST");
  EXPECT_EQ(screen.text(5, 11, 20), "UV        ");
  EXPECT_EQ(screen.at(13, 5).attr, 0x1E);  // the new row blanked in the current attribute
  EXPECT_EQ(screen.at(1, 1).ch, 'T');
  EXPECT_EQ(screen.at(30, 5).ch, 'R');
  EXPECT_EQ(screen.at(10, 3).written, false);
  EXPECT_EQ(console.whereX(), 3);
  EXPECT_EQ(console.whereY(), 3);
}

TEST_F(ConsoleTest, ControlCharacters) {
  console.window(5, 2, 40, 10);
  console.write("ab\bX");  // back one column
  EXPECT_EQ(screen.text(2, 5, 7), "aX ");
  console.write("\r\b");  // back at the left edge stays
  EXPECT_EQ(console.whereX(), 1);
  console.write("cd\nE");  // down one line, same column
  EXPECT_EQ(screen.at(7, 3).ch, 'E');
  console.write("\rF");  // to the window's first column
  EXPECT_EQ(screen.at(5, 3).ch, 'F');
  console.write("\a\a");
  EXPECT_EQ(console.takeBells(), 2);
  EXPECT_EQ(console.takeBells(), 0);
  EXPECT_EQ(console.whereX(), 2);  // bells do not move the cursor
  // Other control bytes are glyphs.
  console.write("\x01\x1b\t");
  EXPECT_EQ(screen.at(6, 3).ch, 0x01);
  EXPECT_EQ(screen.at(7, 3).ch, 0x1B);
  EXPECT_EQ(screen.at(8, 3).ch, '\t');
}

TEST_F(ConsoleTest, LineFeedOnTheLastRowScrolls) {
  console.window(1, 1, 80, 24);
  console.gotoXY(1, 24);
  console.write("last");
  screen.put(1, 25, 'S', 0x1F);
  console.write("\n");
  EXPECT_EQ(screen.text(23, 1, 4), "last");
  EXPECT_EQ(screen.text(24, 1, 4), "    ");
  EXPECT_EQ(screen.at(1, 25).ch, 'S');  // row 25 is outside the window
  EXPECT_EQ(console.whereX(), 5);
  EXPECT_EQ(console.whereY(), 24);
}

TEST_F(ConsoleTest, PositionsOutsideTheWindowAndImpossibleWindowsAreIgnored) {
  console.window(10, 5, 30, 15);
  console.gotoXY(3, 4);
  for (auto [x, y] : {std::pair{0, 1}, {1, 0}, {22, 1}, {1, 12}, {-5, -5}, {100, 100}}) {
    console.gotoXY(x, y);
    EXPECT_EQ(console.whereX(), 3) << x << "," << y;
    EXPECT_EQ(console.whereY(), 4) << x << "," << y;
  }
  console.gotoXY(21, 11);
  EXPECT_EQ(console.cursorColumn(), 30);
  EXPECT_EQ(console.cursorRow(), 15);
  for (auto w : {std::array{0, 1, 80, 25},
                 {1, 1, 81, 25},
                 {1, 1, 80, 26},
                 {20, 1, 10, 25},
                 {1, 20, 80, 10}}) {
    console.window(w[0], w[1], w[2], w[3]);
    EXPECT_EQ(console.windowLeft(), 10);
    EXPECT_EQ(console.windowBottom(), 15);
  }
}

TEST_F(ConsoleTest, ClearFillsTheWindowInTheCurrentAttribute) {
  console.window(3, 3, 6, 4);
  console.textColor(14);
  console.textBackground(4);
  console.write("xy");
  console.clrScr();
  for (int r = 3; r <= 4; ++r)
    for (int c = 3; c <= 6; ++c) {
      EXPECT_EQ(screen.at(c, r).ch, ' ');
      EXPECT_EQ(screen.at(c, r).attr, 0x4E);
      EXPECT_TRUE(screen.at(c, r).written);
    }
  EXPECT_FALSE(screen.at(7, 3).written);
  EXPECT_EQ(console.whereX(), 1);
  EXPECT_EQ(console.whereY(), 1);
}

TEST_F(ConsoleTest, ColorBits) {
  console.setTextAttr(0x00);
  console.textColor(0x8C);  // light red, blinking
  EXPECT_EQ(console.textAttr(), 0x8C);
  console.textBackground(9);  // only the low three bits: blue
  EXPECT_EQ(console.textAttr(), 0x9C);
  console.textColor(0x72);  // bits 4-6 are not the foreground's
  EXPECT_EQ(console.textAttr(), 0x12);
}

TEST_F(ConsoleTest, StreamsUntilTheFirstPositioning) {
  console.write("hi\a");
  EXPECT_TRUE(console.streaming());
  console.printf("%d", 42);
  console.gotoXY(1, 3);
  EXPECT_FALSE(console.streaming());
  console.write("later");
  auto stream = console.takeStream();
  std::string bytes;
  for (auto item : stream) bytes.push_back(static_cast<char>(item.byte));
  EXPECT_EQ(bytes, "hi\a42");
  EXPECT_TRUE(console.takeStream().empty());  // handed out once
  // The model keeps the stream's characters, but not as cells to send: the terminal shows
  // them where it laid them out.
  EXPECT_EQ(screen.text(1, 1, 4), "hi42");
  EXPECT_FALSE(screen.at(1, 1).written);
  EXPECT_TRUE(screen.at(1, 3).written);
}

TEST_F(ConsoleTest, LongFormattedOutput) {
  std::string long_text(300, 'z');
  console.window(1, 1, 80, 25);
  console.printf("%s!", long_text.c_str());
  EXPECT_EQ(screen.at(61, 4).ch, '!');
}

}  // namespace
}  // namespace platform
