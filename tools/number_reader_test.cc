/*
 * Checks the number reader against in-memory sources, without a machine or real standard input.
 * Most checks are rows of one table: each input goes through readEleven, and the error, the colors
 * and, where given, the count of consumed bytes are compared. Two separate tests cover what the
 * table does not: an end-of-file character met by repeated calls, and a source that fails partway.
 */
#include "tools/number_reader.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace tools {
namespace {

using platform::DosError;
using Colors = std::array<int, 11>;

struct Outcome {
  DosError error = DosError::kNone;
  Colors colors{};
  size_t consumed = 0;
};

// Reads the way the import tool does: eleven numbers, each checked at once, then the rest of
// the eleventh number's line.
Outcome readEleven(ByteSource& source) {
  // After an error the loop stops and the rest of the line is not skipped. Colors not reached stay
  // 0.
  Outcome out;
  NumberReader reader(source);
  for (int i = 0; i < 11; ++i) {
    uint8_t value = 0;
    out.error = reader.readNumber(value);
    if (!platform::ok(out.error)) break;
    out.colors[i] = value;
  }
  if (platform::ok(out.error)) out.error = reader.skipLine();
  out.consumed = reader.consumed();
  return out;
}

// Since a consumed of 0 turns that check off, a row cannot demand that nothing was consumed; the
// end-of-file test below does so.
struct Case {
  const char* what;
  std::string input;
  DosError error;
  Colors colors;        // checked when error is kNone
  size_t consumed = 0;  // checked when not 0
};

const Colors kSample = {7, 15, 112, 14, 11, 10, 13, 9, 12, 3, 14};
const Colors kZeros = {};

// Some rows depend on where a run ends. A comma is above 32, so "7,15" is one malformed run, not
// two numbers. Thirty-five zeros and 12345 split after 32 characters: the first run gives 0, the
// second is 00012345, whose low byte is 57 (12345 - 48 * 256). Forty ones fail in the first 32,
// which exceed the decimal limit.
std::vector<Case> cases() {
  // Kept as its own string because a hexadecimal escape takes in every hex digit after it: "\x1A8"
  // would not be two characters.
  const std::string eof(1, '\x1A');
  return {
      {"hand-off line", "7 15 112 14 11 10 13 9 12 3 14\r\n", DosError::kNone, kSample, 32},
      {"tabs", "7\t15\t112\t14\t11\t10\t13\t9\t12\t3\t14\n", DosError::kNone, kSample},
      {"one per line", "7\n15\n112\n14\n11\n10\n13\n9\n12\n3\n14\n", DosError::kNone, kSample},
      {"CR LF lines, leading blanks", "  \r\n 7\r\n15\r\n112 14\r\n11 10 13 9 12 3 14\r\n",
       DosError::kNone, kSample},
      {"a twelfth number and the next line stay", "7 15 112 14 11 10 13 9 12 3 14 99\nnext",
       DosError::kNone, kSample, 34},
      {"7 15 then the end", "7 15", DosError::kNone, {7, 15}},
      {"empty input", "", DosError::kNone, kZeros},
      {"only blanks", " \t\r\n", DosError::kNone, kZeros},
      {"modulo 256 and signs",
       "-56 300 $1F $FF -1 256 +7 -$1 $ff 2147483647 -2147483648",
       DosError::kNone,
       {200, 44, 31, 255, 255, 0, 7, 255, 255, 255, 0}},
      {"hex: leading zeros are not significant",
       "$0000000FF $FFFFFFFF $7fffffff -$80",
       DosError::kNone,
       {255, 255, 255, 128}},
      {"end-of-file character stays and reads as 0",
       "7 15" + eof + " 3 4\n",
       DosError::kNone,
       {7, 15},
       4},
      {"end-of-file character ends a run", "7" + eof + "8", DosError::kNone, {7}, 1},
      {"a run is at most 32 characters", std::string(35, '0') + "12345", DosError::kNone, {0, 57}},
      {"comma inside", "7,15 112", DosError::kInvalidNumeric, {}},
      {"a word", "red", DosError::kInvalidNumeric, {}},
      {"lone minus", "-", DosError::kInvalidNumeric, {}},
      {"lone plus", "7 + 3", DosError::kInvalidNumeric, {}},
      {"lone dollar", "$", DosError::kInvalidNumeric, {}},
      {"sign and dollar only", "-$", DosError::kInvalidNumeric, {}},
      {"decimal above the range", "2147483648", DosError::kInvalidNumeric, {}},
      {"decimal below the range", "-2147483649", DosError::kInvalidNumeric, {}},
      {"nine significant hex digits", "$100000000", DosError::kInvalidNumeric, {}},
      {"hex digit in a decimal", "1F", DosError::kInvalidNumeric, {}},
      {"non-hex after dollar", "$1G", DosError::kInvalidNumeric, {}},
      {"sign after digits", "7-", DosError::kInvalidNumeric, {}},
      {"byte above 127 inside a run", "7\xC8", DosError::kInvalidNumeric, {}},
      {"a malformed run after good numbers", "7 15 x 3", DosError::kInvalidNumeric, {}},
      {"forty ones", std::string(40, '1'), DosError::kInvalidNumeric, {}},
  };
}

TEST(NumberReader, Table) {
  for (const Case& c : cases()) {
    // Every row fits the reader's buffer, so the large chunk delivers it in one read. One byte per
    // read forces a refill at each byte, even inside a run or between a carriage return and its
    // line feed.
    for (size_t chunk : {size_t{4096}, size_t{1}}) {
      SCOPED_TRACE(std::string(c.what) + (chunk == 1 ? " (one byte per read)" : ""));
      StringSource source(c.input, chunk);
      Outcome out = readEleven(source);
      EXPECT_EQ(platform::code(out.error), platform::code(c.error));
      if (platform::ok(c.error)) {
        EXPECT_EQ(out.colors, c.colors);
      }
      if (c.consumed != 0) {
        EXPECT_EQ(out.consumed, c.consumed);
      }
    }
  }
}

TEST(NumberReader, EndOfFileCharacterIsNeverConsumed) {
  StringSource source(
      "\x1A"
      "5\n");
  NumberReader reader(source);
  for (int i = 0; i < 3; ++i) {
    // Starts as 99 so that the 0 must come from readNumber itself.
    uint8_t value = 99;
    ASSERT_TRUE(platform::ok(reader.readNumber(value)));
    EXPECT_EQ(value, 0);
  }
  ASSERT_TRUE(platform::ok(reader.skipLine()));
  EXPECT_EQ(reader.consumed(), 0u);
}

// Succeeds once with the given text, then fails on each later read instead of reporting the end.
class FailingSource : public ByteSource {
 public:
  explicit FailingSource(std::string first) : first_(std::move(first)) {}
  DosError read(std::span<uint8_t> buffer, size_t& got) override {
    if (served_) return DosError::kReadFault;
    served_ = true;
    got = std::min(buffer.size(), first_.size());
    std::copy_n(first_.begin(), got, buffer.begin());
    return DosError::kNone;
  }

 private:
  std::string first_;
  bool served_ = false;
};

TEST(NumberReader, ReadErrorOfTheSourceIsPassedOn) {
  // The space completes 7, but nothing ends 15: the reader has to ask for another byte, meets the
  // fault and drops the partial run.
  FailingSource source("7 15");
  Outcome out = readEleven(source);
  EXPECT_EQ(out.error, DosError::kReadFault);
  EXPECT_EQ(out.colors[0], 7);  // the numbers before the failure were complete
}

}  // namespace
}  // namespace tools
