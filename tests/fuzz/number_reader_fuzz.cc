// HUEPUSH's number reader on arbitrary standard input, handed over in pipe-sized pieces. The
// first byte sets the piece size; the rest is the input. Every number the reader gives must be
// what the run parser makes of the same characters, and the reader must always move on.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "tools/number_reader.h"

namespace {

using platform::DosError;

// The run the reader is to take next from position: blanks and control characters (not the
// end-of-file character) skipped, then the bytes above 32. Empty at the end or at an
// end-of-file character.
std::string_view nextRun(std::string_view text, size_t position, bool& too_long) {
  while (position < text.size()) {
    auto c = static_cast<uint8_t>(text[position]);
    if (c > 32 || c == tools::kEndOfFileChar) break;
    ++position;
  }
  size_t end = position;
  while (end < text.size() && static_cast<uint8_t>(text[end]) > 32) ++end;
  too_long = end - position > tools::kMaxNumberChars;
  return text.substr(position, end - position);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  size_t chunk = 1 + data[0] % 16;
  std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  tools::StringSource source(text, chunk);
  tools::NumberReader reader(source);

  // As HUEPUSH reads: eleven numbers a line, line after line, until the input ends or a
  // number is malformed; each step either consumes input or stands at the end.
  for (int round = 0; round < 64; ++round) {
    for (int i = 0; i < 11; ++i) {
      size_t before = reader.consumed();
      bool too_long = false;
      std::string_view run = nextRun(text, before, too_long);
      uint8_t value = 0xAA;
      DosError e = reader.readNumber(value);
      FUZZ_CHECK(reader.consumed() >= before);
      FUZZ_CHECK(reader.consumed() <= text.size());
      FUZZ_CHECK(e == DosError::kNone || e == DosError::kInvalidNumeric);
      if (too_long) continue;
      if (run.empty()) {
        FUZZ_CHECK(e == DosError::kNone);
        FUZZ_CHECK(value == 0);
        continue;
      }
      uint8_t expected = 0;
      bool parsed = tools::parseNumberRun(run, expected);
      FUZZ_CHECK(parsed == (e == DosError::kNone));
      if (parsed) FUZZ_CHECK(value == expected);
      if (!parsed) return 0;  // the program ends here with 106
    }
    size_t before = reader.consumed();
    FUZZ_CHECK(reader.skipLine() == DosError::kNone);
    FUZZ_CHECK(reader.consumed() >= before);
    if (reader.consumed() == before) break;  // at the end or at an end-of-file character
  }
  return 0;
}
