// The ASCII case helpers: only a-z and A-Z change, whatever the locale says of other bytes.

#include "platform/ascii.h"

#include <gtest/gtest.h>

#include <clocale>

namespace platform {
namespace {

TEST(Ascii, OnlyTheAsciiLettersChangeCase) {
  // A locale of the machine, where one is to be had: its own upper-casing does not count.
  const char* previous = std::setlocale(LC_ALL, nullptr);
  std::string saved = previous ? previous : "C";
  std::setlocale(LC_ALL, "");
  EXPECT_EQ(asciiUpper(std::string_view("config.sl2 az AZ @[`{ 09")), "CONFIG.SL2 AZ AZ @[`{ 09");
  EXPECT_EQ(asciiUpper(uint8_t{0xE4}), 0xE4);  // a code page 437 letter stays as it is
  EXPECT_EQ(asciiUpper('\xE4'), '\xE4');
  std::setlocale(LC_ALL, saved.c_str());

  struct Case {
    std::string_view a, b;
    bool equal;
  };
  for (const Case& c :
       {Case{"hueward.cfg", "HUEWARD.CFG", true}, Case{"Door32.Sys", "DOOR32.SYS", true},
        Case{"NODES.SL2", "NODES.SL", false}, Case{"", "", true},
        Case{"\xE4.DAT", "\xC4.DAT", false}, Case{"@", "`", false}}) {
    SCOPED_TRACE(c.a);
    EXPECT_EQ(equalsIgnoringCase(c.a, c.b), c.equal);
  }
  EXPECT_TRUE(containsIgnoringCase("de_DE.UTF-8", "utf-8"));
  EXPECT_FALSE(containsIgnoringCase("C", "utf8"));
  EXPECT_TRUE(isAsciiLetterOrDigit('z') && isAsciiLetterOrDigit('0'));
  EXPECT_FALSE(isAsciiLetterOrDigit('_') || isAsciiLetterOrDigit('\xE4'));
}

}  // namespace
}  // namespace platform
