#include "common/options.h"

#include <gtest/gtest.h>

namespace common {
namespace {

TEST(NormaliseUserName, UpperCasesLettersAndTurnsUnderscoresIntoSpaces) {
  EXPECT_EQ(normaliseUserName("night_owl"), "NIGHT OWL");
  EXPECT_EQ(normaliseUserName("NIGHT_OWL"), "NIGHT OWL");
  // Nothing else changes: no trimming, no collapsing, other bytes kept.
  EXPECT_EQ(normaliseUserName(" a__b 1-\xe4z "), " A  B 1-\xe4Z ");
  EXPECT_EQ(normaliseUserName(""), "");
}

TEST(FindOption, FirstMatchingArgumentAfterTheProgramName) {
  std::vector<std::string> args = {"/U0", "x", "/user", "/U2", "-U3", "/", "/?", "U"};
  EXPECT_EQ(findOption(args, 'U'), 2u);  // args[0] is the program, never looked at
  EXPECT_EQ(optionValue(args, 2), "ser");
  EXPECT_EQ(findOption(args, '?'), 6u);
  EXPECT_EQ(optionValue(args, 6), "");
  EXPECT_FALSE(findOption(args, 'X'));
  EXPECT_FALSE(findOption({"/X"}, 'X'));
  // Every argument of the letter is counted, in either case; args[0] never.
  EXPECT_EQ(optionCount(args, 'U'), 2u);
  EXPECT_EQ(optionCount({"/U", "/u1", "/Ux", "//U", "U"}, 'U'), 2u);
  EXPECT_EQ(optionCount(args, 'X'), 0u);
}

TEST(ScanDecimal16, ReadsAsPercentDWithSixteenBitWrap) {
  struct Case {
    const char* text;
    bool ok;
    int16_t value;
    size_t end;
  } cases[] = {
      {"45", true, 45, 2},
      {"  \t-12x", true, -12, 6},
      {"+7", true, 7, 2},
      {"65536", true, 0, 5},
      {"65537", true, 1, 5},
      {"32768", true, -32768, 5},
      {"-32769", true, 32767, 6},
      {"99999999999999999999", true, static_cast<int16_t>(0xFFFF), 20},  // 10^20-1 mod 2^16
      {"", false, 0, 0},
      {"x1", false, 0, 0},
      {"-", false, 0, 0},
      {"- 5", false, 0, 0},
  };
  for (const Case& c : cases) {
    size_t pos = 0;
    int16_t v = 0;
    EXPECT_EQ(scanDecimal16(c.text, pos, v), c.ok) << c.text;
    EXPECT_EQ(v, c.value) << c.text;
    EXPECT_EQ(pos, c.end) << c.text;
  }
  EXPECT_EQ(decimalValue16("abc"), 0);
  EXPECT_EQ(decimalValue16(" 12abc"), 12);
}

}  // namespace
}  // namespace common
