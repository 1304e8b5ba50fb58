// The key decoder on arbitrary terminal input split at arbitrary points. A byte 0xFF takes the
// next byte as a pause (in steps of 5 ms) before the following bytes arrive; everything else is
// input. Every key delivered is a plain code (DEL as Backspace) or 0 and a scan code of the table,
// nothing is left pending at the end of input, and pauses shorter than the lone-ESC wait change
// nothing.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <set>
#include <vector>

#include "fuzz_check.h"
#include "platform/key_decoder.h"

namespace {

const std::set<uint8_t> kScanCodes = {72, 80, 75, 77, 71, 79, 73, 81, 82, 83,  59,
                                      60, 61, 62, 63, 64, 65, 66, 67, 68, 133, 134};

// Decodes the input with each gap capped at max_pause_ms (0 = no pauses); returns the keys in
// order, extended keys as 0 and the scan code.
std::vector<uint8_t> decode(const uint8_t* data, size_t size, int64_t max_pause_ms) {
  platform::KeyDecoder decoder;
  std::vector<uint8_t> keys;
  int64_t now_ms = 0;
  auto drain = [&] {
    while (decoder.hasKey()) {
      uint8_t key = decoder.nextKey();
      keys.push_back(key);
      if (key == 0) {
        FUZZ_CHECK(decoder.hasKey());
        uint8_t scan = decoder.nextKey();
        FUZZ_CHECK(kScanCodes.count(scan) == 1);
        keys.push_back(scan);
      } else {
        FUZZ_CHECK(key != 127);  // DEL is Backspace
      }
    }
    FUZZ_CHECK(decoder.nextKey() == 0);
  };
  // Consecutive pauses add up to one gap between two input bytes, capped at max_pause_ms.
  int64_t gap_ms = 0;
  auto pass = [&] {
    if (gap_ms == 0) return;
    now_ms += std::min(gap_ms, max_pause_ms);
    gap_ms = 0;
    decoder.expire(now_ms);
    if (decoder.pending()) FUZZ_CHECK(decoder.deadlineMs() > now_ms);
    drain();
  };
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0xFF && i + 1 < size) {
      gap_ms += int64_t{data[++i]} * 5;
      continue;
    }
    pass();
    decoder.feed(data[i], now_ms);
    drain();
  }
  pass();
  decoder.finish();
  drain();
  FUZZ_CHECK(!decoder.pending());
  return keys;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  decode(data, size, 1 << 30);
  std::vector<uint8_t> at_once = decode(data, size, 0);
  std::vector<uint8_t> short_pauses = decode(data, size, platform::KeyDecoder::kLoneEscapeMs - 1);
  FUZZ_CHECK(at_once == short_pauses);
  return 0;
}
