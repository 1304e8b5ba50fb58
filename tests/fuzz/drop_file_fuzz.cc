// The launcher's reading of a drop file on arbitrary bytes. The first input byte picks the
// format (a row of the launcher's table: DOOR.SYS, DOOR32.SYS, DORINFO1.DEF, CHAIN.TXT),
// --alias, and whether the rest is repeated until
// it runs past the 64 KB read limit; the rest is the file. Whatever the bytes, the file is
// refused with one printable line or gives HUEWARD options in their fixed order whose values
// hold no control character, a name of 1 to 40 characters without a space, and whole numbers;
// the bounded read of the file gives the same answer as the whole of it.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "launcher/drop_file.h"
#include "platform/sim/sim_files.h"

namespace {

bool printable(std::string_view text) {
  return std::none_of(text.begin(), text.end(), [](char c) {
    auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
  });
}

bool wholeNumber(std::string_view text) {
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) text.remove_prefix(1);
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

void checkArgs(const launcher::DoorArgs& got, const launcher::DropFormatRow& row) {
  const std::vector<std::string>& args = got.args;
  const bool node = row.node != 0;
  FUZZ_CHECK(args.size() == (node ? 5u : 4u));
  const char* letters = node ? "UAOTM" : "UATM";
  for (size_t i = 0; i < args.size(); ++i) {
    FUZZ_CHECK(args[i].size() >= 2 && args[i][0] == '/' && args[i][1] == letters[i]);
    FUZZ_CHECK(printable(args[i]));
  }
  std::string_view name = std::string_view(args[0]).substr(2);
  FUZZ_CHECK(!name.empty() && name.size() <= launcher::kDoorNameChars);
  FUZZ_CHECK(name.find(' ') == std::string_view::npos);
  for (size_t i = 1; i < args.size(); ++i) FUZZ_CHECK(wholeNumber(args[i].substr(2)));
  FUZZ_CHECK(args[args.size() - 2].substr(2) == args.back().substr(2));  // /T is /M
  if (got.page_length) FUZZ_CHECK(row.page_length != 0 && *got.page_length > 0);
  if (got.socket_handle) FUZZ_CHECK(row.handle != 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const launcher::DropFormatRow& row =
      launcher::kDropFormats[(data[0] & 3) % std::size(launcher::kDropFormats)];
  const launcher::DropFormat format = row.format;
  const bool alias = (data[0] & 4) != 0;
  std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  if ((data[0] & 8) != 0 && !text.empty()) {
    const std::string unit = text;
    while (text.size() <= launcher::kDropFileReadLimit + 100) text += unit;
  }

  launcher::DoorArgs whole = launcher::doorArgsFromDropFile(format, text, alias);
  FUZZ_CHECK(whole.ok == whole.error.empty());
  FUZZ_CHECK(printable(whole.error));
  if (whole.ok) {
    checkArgs(whole, row);
  } else {
    FUZZ_CHECK(whole.args.empty());
  }

  // Only what the bounded read takes of the file counts.
  platform::sim::SimFiles files;
  files.put("/bbs/node1/DROP", text);
  std::string part;
  FUZZ_CHECK(platform::ok(launcher::readDropFile(files, "/bbs/node1/DROP",
                                                 launcher::lastLineUsed(format, alias), part)));
  FUZZ_CHECK(files.openHandles() == 0);
  FUZZ_CHECK(part.size() <= launcher::kDropFileReadLimit + 1);
  FUZZ_CHECK(std::string_view(text).starts_with(part));
  launcher::DoorArgs bounded = launcher::doorArgsFromDropFile(format, part, alias);
  FUZZ_CHECK(bounded.ok == whole.ok);
  FUZZ_CHECK(bounded.error == whole.error);
  FUZZ_CHECK(bounded.args == whole.args);
  FUZZ_CHECK(bounded.ansi == whole.ansi);
  FUZZ_CHECK(bounded.page_length == whole.page_length);
  FUZZ_CHECK(bounded.socket_handle == whole.socket_handle);
  return 0;
}
