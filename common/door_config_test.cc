#include "common/door_config.h"

#include <gtest/gtest.h>

#include "platform/sim/sim_files.h"

namespace common {
namespace {

constexpr const char* kPath = "/door/HUEWARD.CFG";
const std::array<int16_t, kItemCount> kNoColors{};

struct Loaded {
  int result;
  DoorConfig config;
};

Loaded load(const std::string& text) {
  platform::sim::SimFiles files;
  files.put(kPath, text);
  Loaded l;
  l.result = loadDoorConfig(files, kPath, l.config);
  EXPECT_EQ(files.openHandles(), 0);
  return l;
}

TEST(LoadDoorConfig, FormatRules) {
  const std::string colors = "7 15 1 11 14 10 12 13 12 3 14";
  const std::array<int16_t, kItemCount> parsed{7, 15, 1, 11, 14, 10, 12, 13, 12, 3, 14};
  struct Case {
    const char* what;
    std::string text;
    int result;
    std::string title, spare;
    std::array<int16_t, kItemCount> colors;
  } cases[] = {
      {"plain", "Title\nSpare\nRes\n" + colors + "\n", 0, "Title", "Spare", parsed},
      {"CR LF line ends", "Title\r\nSpare\r\nRes\r\n" + colors + "\r\n", 0, "Title", "Spare",
       parsed},
      {"a lone CR stays in the line", "Ti\rtle\nS\nR\n" + colors + "\n", 0, "Ti\rtle", "S", parsed},
      {"comments before every line, any number",
       ";a\n;b\nTitle\n;c\nSpare\n;;\n;d\nRes\n;e\n" + colors + "\n;after\n", 0, "Title", "Spare",
       parsed},
      {"an empty second line is a line", "Title\n\nRes\n" + colors + "\n", 0, "Title", "", parsed},
      {"a space then ; is significant", " ;x\nS\nR\n" + colors + "\n", 0, " ;x", "S", parsed},
      {"anything after line 4 is ignored", "T\nS\nR\n" + colors + "\njunk\x01\n", 0, "T", "S",
       parsed},
      {"line 4 without its newline", "T\nS\nR\n" + colors, 2, "T", "S", parsed},
      {"three lines only", "T\nS\nR\n", 2, "T", "S", kNoColors},
      {"only comments", ";a\n;b\n;c\n", 2, "", "", kNoColors},
      {"comment at the end without newline", "T\nS\nR\n;x", 2, "T", "S", kNoColors},
      {"empty file", "", 2, "", "", kNoColors},
      {"ten numbers",
       "T\nS\nR\n1 2 3 4 5 6 7 8 9 10\n",
       0,
       "T",
       "S",
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0}},
      {"a comma stops the numbers",
       "T\nS\nR\n7,15\n",
       0,
       "T",
       "S",
       {7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"signs, any size, low 16 bits, text after the eleventh",
       "T\nS\nR\n -1 +2 300 70000 -32768 0 0 0 0 0 11 12 x\n",
       0,
       "T",
       "S",
       {-1, 2, 300, 4464, -32768, 0, 0, 0, 0, 0, 11}},
      {"no numbers", "T\nS\nR\nseven\n", 0, "T", "S", kNoColors},
  };
  for (const Case& c : cases) {
    Loaded l = load(c.text);
    EXPECT_EQ(l.result, c.result) << c.what;
    EXPECT_EQ(l.config.titleText, c.title) << c.what;
    EXPECT_EQ(l.config.spareText, c.spare) << c.what;
    if (c.result == 0) {
      EXPECT_EQ(l.config.defaultColors, c.colors) << c.what;
    }
  }
}

TEST(LoadDoorConfig, LongLinesAreCutAt79WithoutSpilling) {
  std::string heading(100, 'H');
  std::string comment = ";" + std::string(200, 'c');
  Loaded l = load(comment + "\n" + heading + "\n" + std::string(79, 's') + "\nR\n1 2\n");
  ASSERT_EQ(l.result, 0);
  EXPECT_EQ(l.config.titleText, std::string(79, 'H'));
  EXPECT_EQ(l.config.spareText, std::string(79, 's'));
  EXPECT_EQ(l.config.reservedLine, "R");
  EXPECT_EQ(l.config.defaultColors[1], 2);
}

TEST(LoadDoorConfig, MissingFileIsOne) {
  platform::sim::SimFiles files;
  DoorConfig config;
  EXPECT_EQ(loadDoorConfig(files, kPath, config), 1);
  files.mkdir(kPath);  // a directory of that name cannot be read either
  EXPECT_EQ(loadDoorConfig(files, kPath, config), 1);
}

TEST(LoadDoorConfig, BadInputNeverReadsPastTheLine) {
  // Binary bytes, a megabyte without a newline, and a huge line between good ones.
  std::string binary;
  for (int i = 0; i < 4096; ++i) binary.push_back(static_cast<char>((i * 37 + 11) & 0xFF));
  Loaded b = load(binary);
  EXPECT_TRUE(b.result == 0 || b.result == 2);
  EXPECT_LE(b.config.titleText.size(), 79u);

  Loaded no_newline = load(std::string(1 << 20, 'x'));
  EXPECT_EQ(no_newline.result, 2);
  EXPECT_EQ(no_newline.config.titleText, std::string(79, 'x'));

  Loaded huge = load("T\n" + std::string(1 << 20, 'y') + "\nR\n5\n");
  EXPECT_EQ(huge.result, 0);
  EXPECT_EQ(huge.config.spareText, std::string(79, 'y'));
  EXPECT_EQ(huge.config.defaultColors[0], 5);

  // A zero byte ends a line's text as it ends a stored string.
  Loaded zero = load(std::string("Ti\0tle\nS\nR\n1\n", 13));
  EXPECT_EQ(zero.result, 0);
  EXPECT_EQ(zero.config.titleText, "Ti");
}

TEST(LoadDoorConfig, ReadErrorCountsAsEndOfFile) {
  platform::sim::SimFiles files;
  files.put(kPath, std::string("T\nS\nR\n1 2 3\n"));
  files.failCall(2, platform::DosError::kReadFault);  // the open succeeds, the read fails
  DoorConfig config;
  EXPECT_EQ(loadDoorConfig(files, kPath, config), 2);
  EXPECT_EQ(files.openHandles(), 0);
}

}  // namespace
}  // namespace common
