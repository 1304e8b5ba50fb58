#include "platform/cp437.h"

#include <gtest/gtest.h>

#include <set>

namespace platform {
namespace {

TEST(Cp437, EveryByteHasItsOwnGlyph) {
  std::set<char32_t> seen;
  for (int b = 1; b < 256; ++b) {
    auto cp = static_cast<uint32_t>(cp437ToUnicode(static_cast<uint8_t>(b)));
    EXPECT_GE(cp, 0x20u) << b;  // never a control character
    EXPECT_FALSE(cp >= 0x7F && cp < 0xA0) << b;
    EXPECT_TRUE(seen.insert(static_cast<char32_t>(cp)).second)
        << "byte " << b << " repeats U+" << std::hex << cp;
  }
  EXPECT_EQ(cp437ToUnicode(0), static_cast<char32_t>(' '));
  struct Known {
    uint8_t byte;
    char32_t cp;
  };
  for (Known k : {Known{0x01, 0x263A},
                  {0x07, 0x2022},
                  {0x1B, 0x2190},
                  {0x7F, 0x2302},
                  {0x80, 0x00C7},
                  {0xB0, 0x2591},
                  {0xC4, 0x2500},
                  {0xDB, 0x2588},
                  {0xDC, 0x2584},
                  {0xDF, 0x2580},
                  {0xE1, 0x00DF},
                  {0xFE, 0x25A0},
                  {0xFF, 0x00A0},
                  {'A', 'A'}}) {
    EXPECT_EQ(static_cast<uint32_t>(cp437ToUnicode(k.byte)), static_cast<uint32_t>(k.cp))
        << int(k.byte);
  }
}

TEST(Cp437, PrintableBytesAreNeverControls) {
  for (int b = 0; b < 256; ++b) {
    uint8_t p = cp437Printable(static_cast<uint8_t>(b));
    EXPECT_TRUE(p >= 0x20 && p != 0x7F) << b;
    if (b >= 0x20 && b != 0x7F) {
      EXPECT_EQ(p, b);
    }
  }
}

TEST(Cp437, Utf8Encoding) {
  struct Case {
    char32_t cp;
    const char* utf8;
  };
  for (Case c : {Case{0x41, "A"},
                 {0x7F, "\x7F"},
                 {0x80, "\xC2\x80"},
                 {0x7FF, "\xDF\xBF"},
                 {0x800, "\xE0\xA0\x80"},
                 {0x2588, "\xE2\x96\x88"},
                 {0xFFFF, "\xEF\xBF\xBF"},
                 {0x10000, "\xF0\x90\x80\x80"},
                 {0xD800, "\xEF\xBF\xBD"},
                 {0x110000, "\xEF\xBF\xBD"}}) {
    std::string out;
    appendUtf8(out, c.cp);
    EXPECT_EQ(out, c.utf8) << std::hex << static_cast<uint32_t>(c.cp);
  }
  EXPECT_EQ(cp437ToUtf8(0xC9), "\xE2\x95\x94");
}

}  // namespace
}  // namespace platform
