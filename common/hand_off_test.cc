#include "common/hand_off.h"

#include <gtest/gtest.h>

#include <string>

#include "common/user_record.h"
#include "platform/sim/sim_platform.h"

namespace common {
namespace {

using Numbers = std::array<int, kItemCount>;

constexpr Numbers kExample = {7, 15, 1, 11, 14, 10, 12, 13, 12, 3, 14};

struct LineCase {
  const char* name;
  Numbers numbers;
  std::string path;
  std::string line;
};

class HandOffLineTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(HandOffLineTest, FormsTheLine) {
  const LineCase& c = GetParam();
  std::optional<std::string> line = buildHandOffLine(c.numbers, c.path);
  ASSERT_TRUE(line.has_value());
  EXPECT_EQ(*line, c.line);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, HandOffLineTest,
    ::testing::Values(
        LineCase{"DosExample", kExample, "C:\\BBS\\DOORS\\HUEPUSH",
                 "echo 7 15 1 11 14 10 12 13 12 3 14 | 'C:\\BBS\\DOORS\\HUEPUSH'"},
        LineCase{"PlainPath", kExample, "/bbs/doors/hueward/HUEPUSH",
                 "echo 7 15 1 11 14 10 12 13 12 3 14 | /bbs/doors/hueward/HUEPUSH"},
        LineCase{"AllZero", {}, "/d/HUEPUSH", "echo 0 0 0 0 0 0 0 0 0 0 0 | /d/HUEPUSH"},
        LineCase{"EmptyProgramDirectory", kExample, "HUEPUSH",
                 "echo 7 15 1 11 14 10 12 13 12 3 14 | HUEPUSH"},
        LineCase{"EveryPlainCharacter", kExample, "/a-z_A.Z:0+9,=@%/HUEPUSH",
                 "echo 7 15 1 11 14 10 12 13 12 3 14 | /a-z_A.Z:0+9,=@%/HUEPUSH"},
        LineCase{"NegativeColors",
                 {-1, -128, 0, 1, 2, 3, 4, 5, 6, 7, -16},
                 "HUEPUSH",
                 "echo -1 -128 0 1 2 3 4 5 6 7 -16 | HUEPUSH"},
        LineCase{"DefaultOf300",
                 {300, 15, 1, 11, 14, 10, 12, 13, 12, 3, 14},
                 "HUEPUSH",
                 "echo 300 15 1 11 14 10 12 13 12 3 14 | HUEPUSH"},
        LineCase{"Space", kExample, "/bbs/my doors/HUEPUSH",
                 "echo 7 15 1 11 14 10 12 13 12 3 14 | '/bbs/my doors/HUEPUSH'"},
        LineCase{"Metacharacters", kExample, "/x;rm -rf ~;$(id)`id`|&>/HUEPUSH",
                 "echo 7 15 1 11 14 10 12 13 12 3 14 | '/x;rm -rf ~;$(id)`id`|&>/HUEPUSH'"},
        LineCase{"SingleQuote", kExample, "/it's/HUEPUSH",
                 "echo 7 15 1 11 14 10 12 13 12 3 14 | '/it'\\''s/HUEPUSH'"}),
    [](const ::testing::TestParamInfo<LineCase>& param_info) { return param_info.param.name; });

std::string prefix() {
  return "echo 7 15 1 11 14 10 12 13 12 3 14 | ";  // 37 characters
}

TEST(HandOffLine, AtMost123CharactersElseRefused) {
  std::string fits = "/" + std::string(77, 'd') + "/HUEPUSH";  // 86: a line of 123
  std::optional<std::string> line = buildHandOffLine(kExample, fits);
  ASSERT_TRUE(line.has_value());
  EXPECT_EQ(line->size(), 123u);
  EXPECT_EQ(*line, prefix() + fits);
  EXPECT_FALSE(buildHandOffLine(kExample, fits + "X").has_value());
  // The quotes count: a path with a blank needs two more characters.
  std::string blank_path = std::string(75, 'd') + " /HUEPUSH";  // 84, quoted 86
  EXPECT_TRUE(buildHandOffLine(kExample, blank_path).has_value());
  EXPECT_FALSE(buildHandOffLine(kExample, blank_path + "X").has_value());
  // Numbers too long for the 128-character buffer are refused, not cut or overrun.
  Numbers wide;
  wide.fill(-32768);
  EXPECT_FALSE(buildHandOffLine(wide, std::string(79, 'p')).has_value());
  EXPECT_FALSE(buildHandOffLine(kExample, std::string("/a\0b/HUEPUSH", 12)).has_value());
}

TEST(HandOffNumbers, RecordBytesAreSignedAndDefaultsAreNotCut) {
  UserColorRecord record;
  for (int i = 0; i < kItemCount; ++i) record.colors[i] = static_cast<int8_t>(i);
  record.colors[3] = static_cast<int8_t>(0xFF);
  record.colors[4] = static_cast<int8_t>(0x80);
  Numbers from_record = handOffNumbers(record);
  EXPECT_EQ(from_record, (Numbers{0, 1, 2, -1, -128, 5, 6, 7, 8, 9, 10}));

  DoorConfig config;
  config.defaultColors = {300, 15, 1, 11, 14, 10, 12, 13, 12, 3, -300};
  EXPECT_EQ(handOffNumbers(config), (Numbers{300, 15, 1, 11, 14, 10, 12, 13, 12, 3, -300}));
  // The door keeps colors in bytes: the same default goes out as its low 8 bits.
  UserColorRecord door_record;
  applyDefaultColors(door_record, config);
  EXPECT_EQ(handOffNumbers(door_record)[0], 44);
  EXPECT_EQ(handOffNumbers(door_record)[10], -44);
}

TEST(HandOffColors, RunsTheLineThroughTheInterpreterOrNothing) {
  platform::sim::SimPlatform sim;
  EXPECT_EQ(handOffColors(sim.platform, kExample, "/bbs/doors/HUEPUSH"), 0);
  ASSERT_EQ(sim.machine.commands.size(), 1u);
  EXPECT_EQ(sim.machine.commands[0], prefix() + "/bbs/doors/HUEPUSH");
  sim.machine.command_status = 2;  // HUEPUSH could not write a record
  EXPECT_EQ(handOffColors(sim.platform, kExample, "/bbs/doors/HUEPUSH"), 2);

  EXPECT_EQ(handOffColors(sim.platform, kExample, "/" + std::string(90, 'd') + "/HUEPUSH"),
            kHandOffLineTooLong);
  EXPECT_EQ(sim.machine.commands.size(), 2u);  // refused: nothing more ran
}

}  // namespace
}  // namespace common
