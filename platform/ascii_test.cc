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

TEST(Ascii, ControlCharactersInCaretNotation) {
  struct Case {
    std::string_view text, shown;
  } cases[] = {
      {{"\0", 1}, "^@"},
      {"\x01", "^A"},
      {"\x1b[2J", "^[[2J"},
      {"\x1f", "^_"},
      {"\x7f", "^?"},
      {"a\r\nb", "a^M^Jb"},
      // Printable bytes, a caret among them, and bytes from 128 up, as they are.
      {" ~^@", " ~^@"},
      {"\x80\xff", "\x80\xff"},
  };
  for (const Case& c : cases) EXPECT_EQ(withCaretNotation(c.text), c.shown) << c.shown;
  int controls = 0;
  for (int b = 0; b < 256; ++b) controls += isAsciiControl(static_cast<char>(b)) ? 1 : 0;
  EXPECT_EQ(controls, 33);
}

}  // namespace
}  // namespace platform
