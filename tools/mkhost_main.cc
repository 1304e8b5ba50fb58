// hue-mkhost: lays out a synthetic host directory (CONFIG.SL2 and NODES.SL2) for trying the
// color tools and the door without a BBS, and for the tests of the real programs.

#include <charconv>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/posix/standard_streams.h"

namespace {

constexpr size_t kConfigSize = 6858;
constexpr size_t kNodeRecordSize = 128;
constexpr size_t kCurrentNodeOffset = 57;
constexpr size_t kNodeCountOffset = 59;
constexpr size_t kVersionOffset = 61;
constexpr size_t kNodesDirOffset = 155;
constexpr size_t kChatDirOffset = 201;
constexpr size_t kDirFieldBytes = 46;  // length byte and 45 characters
constexpr size_t kDelayMethodOffset = 816;
constexpr size_t kColorsOffset = 2147;
constexpr int kColorCount = 11;

const char kHelp[] =
    "Usage: hue-mkhost [options] DIR\n"
    "\n"
    "Lays out a synthetic host directory DIR (created if missing) holding CONFIG.SL2 (one\n"
    "6858-byte configuration record) and NODES.SL2 (node-count + 1 zero records of 128 bytes),\n"
    "for trying HUEDUMP, HUEPUSH and the door without a BBS.\n"
    "\n"
    "Options:\n"
    "  --node-count N       nodeCount at offset 59 (default 1)\n"
    "  --current-node N     currentNode at offset 57 (default 1)\n"
    "  --version N          version at offset 61 (default 200; below 200 is refused by the tools)\n"
    "  --nodes-dir TEXT     nodesDir at offset 155, stored as given (default empty)\n"
    "  --chat-dir TEXT      chatDir at offset 201, stored as given (default empty)\n"
    "  --delay-method N     delayMethod at offset 816 (default 1; 3 or more means no waiting)\n"
    "  --colors \"C0 .. C10\" the eleven colors at offsets 2147-2157\n"
    "                       (default 7 15 112 14 11 10 13 9 12 3 14)\n"
    "  --seed N             fill every byte the tools do not interpret with a pattern made\n"
    "                       from N (default: zero bytes), so that \"unchanged\" means something\n"
    "  --config-size N      write CONFIG.SL2 with N bytes instead of 6858 (cut or zero-padded)\n"
    "  --node-records N     write N zero records to NODES.SL2 instead of node-count + 1\n"
    "  --no-nodes           write no NODES.SL2\n"
    "  --help               this text\n"
    "\n"
    "Numbers are stored little-endian. Exit code 0 on success, 1 when a file cannot be\n"
    "written, 2 for a wrong command line.\n";

struct Options {
  std::string dir;
  long node_count = 1;
  long current_node = 1;
  long version = 200;
  std::string nodes_dir, chat_dir;
  long delay_method = 1;
  std::vector<long> colors{7, 15, 112, 14, 11, 10, 13, 9, 12, 3, 14};
  std::optional<uint32_t> seed;
  size_t config_size = kConfigSize;
  std::optional<long> node_records;
  bool no_nodes = false;
};

// A whole number as C's strtol reads it with base 0 (blanks before it, a sign, 0x or 0X for
// hexadecimal, a leading 0 for octal), with nothing after it and within the range of long.
bool parseLong(const std::string& text, long& value) {
  std::string_view rest = text;
  while (!rest.empty() &&
         std::string_view(" \t\n\v\f\r").find(rest.front()) != std::string_view::npos) {
    rest.remove_prefix(1);
  }
  bool negative = false;
  if (!rest.empty() && (rest.front() == '+' || rest.front() == '-')) {
    negative = rest.front() == '-';
    rest.remove_prefix(1);
  }
  int base = 10;
  if (rest.size() > 2 && rest[0] == '0' && (rest[1] == 'x' || rest[1] == 'X')) {
    base = 16;
    rest.remove_prefix(2);
  } else if (rest.size() > 1 && rest[0] == '0') {
    base = 8;
    rest.remove_prefix(1);
  }
  if (rest.empty() || rest.front() == '+' || rest.front() == '-') return false;
  unsigned long magnitude = 0;
  auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), magnitude, base);
  if (error != std::errc{} || end != rest.data() + rest.size()) return false;
  const unsigned long limit = negative ? static_cast<unsigned long>(LONG_MAX) + 1 : LONG_MAX;
  if (magnitude > limit) return false;
  value = negative ? static_cast<long>(0 - magnitude) : static_cast<long>(magnitude);
  return true;
}

int usageError(const std::string& why) {
  std::cerr << "hue-mkhost: " << why << "\nTry hue-mkhost --help.\n";
  return 2;
}

void put16(std::vector<uint8_t>& bytes, size_t offset, long value) {
  auto v = static_cast<uint16_t>(value);
  bytes[offset] = static_cast<uint8_t>(v & 0xFF);
  bytes[offset + 1] = static_cast<uint8_t>(v >> 8);
}

void putText(std::vector<uint8_t>& bytes, size_t offset, const std::string& text) {
  bytes[offset] = static_cast<uint8_t>(text.size());
  for (size_t i = 0; i < text.size(); ++i) bytes[offset + 1 + i] = static_cast<uint8_t>(text[i]);
}

std::vector<uint8_t> buildConfig(const Options& o) {
  std::vector<uint8_t> bytes(kConfigSize, 0);
  if (o.seed) {
    // xorshift32; a zero seed would stay zero, so it is moved off zero.
    uint32_t x = *o.seed ^ 0x9E3779B9u;
    if (x == 0) x = 1;
    for (uint8_t& b : bytes) {
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      b = static_cast<uint8_t>(x >> 24);
    }
  }
  put16(bytes, kCurrentNodeOffset, o.current_node);
  put16(bytes, kNodeCountOffset, o.node_count);
  put16(bytes, kVersionOffset, o.version);
  putText(bytes, kNodesDirOffset, o.nodes_dir);
  putText(bytes, kChatDirOffset, o.chat_dir);
  bytes[kDelayMethodOffset] = static_cast<uint8_t>(o.delay_method);
  for (int i = 0; i < kColorCount; ++i)
    bytes[kColorsOffset + i] = static_cast<uint8_t>(o.colors[i]);
  bytes.resize(o.config_size, 0);
  return bytes;
}

bool writeFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) {
    std::cerr << "hue-mkhost: cannot write " << path.string() << "\n";
    return false;
  }
  return true;
}

// The words after an option that takes a value: false when there is none.
bool takeValue(const std::vector<std::string>& args, size_t& i, std::string& out) {
  if (i + 1 >= args.size()) return false;
  out = args[++i];
  return true;
}

// --colors: eleven numbers in one word. An exit code when they are refused.
std::optional<int> takeColors(const std::string& text, Options& o) {
  std::istringstream in(text);
  std::vector<long> colors;
  std::string word;
  long n = 0;
  while (in >> word) {
    if (!parseLong(word, n)) return usageError("--colors: not a number: " + word);
    colors.push_back(n);
  }
  if (colors.size() != kColorCount) return usageError("--colors needs eleven numbers");
  o.colors = colors;
  return std::nullopt;
}

bool isNumberOption(const std::string& a) {
  return a == "--node-count" || a == "--current-node" || a == "--version" ||
         a == "--delay-method" || a == "--seed" || a == "--config-size" || a == "--node-records";
}

// An option that takes a number, its value n. An exit code when the value is out of range.
std::optional<int> takeNumber(const std::string& a, long n, Options& o) {
  if (a == "--node-count") o.node_count = n;
  if (a == "--current-node") o.current_node = n;
  if (a == "--version") o.version = n;
  if (a == "--delay-method") o.delay_method = n;
  if (a == "--seed") o.seed = static_cast<uint32_t>(n);
  if (a == "--config-size") {
    if (n < 0 || n > 1 << 20) return usageError("--config-size out of range");
    o.config_size = static_cast<size_t>(n);
  }
  if (a == "--node-records") {
    if (n < 0 || n > 4096) return usageError("--node-records out of range");
    o.node_records = n;
  }
  return std::nullopt;
}

// One word of the command line (with its value, i moved past it). An exit code when the run
// ends there: the help printed, or the word refused.
std::optional<int> takeWord(const std::vector<std::string>& args, size_t& i, Options& o) {
  const std::string& a = args[i];
  std::string v;
  long n = 0;
  if (a == "--help" || a == "-h") {
    std::cout << kHelp;
    return 0;
  } else if (a == "--no-nodes") {
    o.no_nodes = true;
  } else if (a == "--nodes-dir" || a == "--chat-dir") {
    if (!takeValue(args, i, v)) return usageError(a + " needs a value");
    if (v.size() >= kDirFieldBytes) return usageError(a + " takes at most 45 characters");
    (a == "--nodes-dir" ? o.nodes_dir : o.chat_dir) = v;
  } else if (a == "--colors") {
    if (!takeValue(args, i, v)) return usageError("--colors needs eleven numbers");
    return takeColors(v, o);
  } else if (isNumberOption(a)) {
    if (!takeValue(args, i, v) || !parseLong(v, n)) return usageError(a + " needs a number");
    return takeNumber(a, n, o);
  } else if (!a.empty() && a[0] == '-' && a != "-") {
    return usageError("unknown option " + a);
  } else if (o.dir.empty()) {
    o.dir = a;
  } else {
    return usageError("only one directory may be given");
  }
  return std::nullopt;
}

// The whole command line in its order. An exit code when the run ends there.
std::optional<int> parseArgs(const std::vector<std::string>& args, Options& o) {
  for (size_t i = 0; i < args.size(); ++i) {
    if (std::optional<int> end = takeWord(args, i, o)) return end;
  }
  if (o.dir.empty()) return usageError("no directory given");
  return std::nullopt;
}

// The directory made, then CONFIG.SL2 and NODES.SL2 written: the exit code.
int writeHost(const Options& o) {
  std::error_code ec;
  std::filesystem::create_directories(o.dir, ec);
  if (ec) {
    std::cerr << "hue-mkhost: cannot create " << o.dir << ": " << ec.message() << "\n";
    return 1;
  }
  std::filesystem::path dir(o.dir);
  if (!writeFile(dir / "CONFIG.SL2", buildConfig(o))) return 1;
  if (!o.no_nodes) {
    long records = o.node_records.value_or(o.node_count + 1);
    if (records < 0) records = 0;
    std::vector<uint8_t> nodes(static_cast<size_t>(records) * kNodeRecordSize, 0);
    if (!writeFile(dir / "NODES.SL2", nodes)) return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Descriptors 0, 1 and 2 open before CONFIG.SL2 and NODES.SL2 are written, so that neither
  // becomes one of them.
  if (!platform::posix::ensureStandardDescriptors().ok) return 1;
  Options o;
  if (std::optional<int> end = parseArgs(std::vector<std::string>(argv + 1, argv + argc), o)) {
    return *end;
  }
  return writeHost(o);
}
