// The telnet layer on arbitrary bytes from a client. The first byte picks the size of the
// pieces the rest arrives in (1 to 256 bytes); every cut gives the same data, answers and
// window-size reports as the whole at once. The data is never longer than the input, is the
// input itself when the input holds no byte 255, and the answers are never more than three
// bytes for each three-byte request (no loop).

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "fuzz_check.h"
#include "platform/posix/telnet.h"

namespace {

struct Result {
  std::string data, answers;
  std::vector<std::pair<int, int>> sizes;
  bool operator==(const Result&) const = default;
};

Result run(const uint8_t* bytes, size_t size, size_t piece) {
  platform::posix::Telnet telnet;
  telnet.takeOutput();
  Result r;
  for (size_t at = 0; at < size; at += piece) {
    size_t n = size - at < piece ? size - at : piece;
    telnet.receive(bytes + at, n, r.data, 1 << 20);
    r.answers += telnet.takeOutput();
    for (auto [rows, columns] : telnet.takeWindowSizes()) {
      FUZZ_CHECK(rows >= 0 && rows <= 65535 && columns >= 0 && columns <= 65535);
      r.sizes.push_back({rows, columns});
    }
  }
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  size_t piece = static_cast<size_t>(data[0]) + 1;
  const uint8_t* input = data + 1;
  size_t n = size - 1;
  Result whole = run(input, n, n == 0 ? 1 : n);
  FUZZ_CHECK(run(input, n, piece) == whole);
  FUZZ_CHECK(run(input, n, 1) == whole);
  FUZZ_CHECK(whole.data.size() <= n);
  bool any_iac = false;
  for (size_t i = 0; i < n; ++i) any_iac = any_iac || input[i] == 255;
  if (!any_iac) FUZZ_CHECK(whole.data == std::string(input, input + n));
  FUZZ_CHECK(whole.answers.size() <= n);
  return 0;
}
