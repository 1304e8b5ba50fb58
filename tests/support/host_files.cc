#include "tests/support/host_files.h"

#include <algorithm>

#include "hostdata/host_data.h"
#include "tools/huepush.h"

namespace hue_test_support {

using hostdata::HostConfigRecord;

const size_t kHostConfigBytes = hostdata::kHostConfigSize;
const size_t kHostColorsOffset = HostConfigRecord::kColorsOffset;
const size_t kNodeRecordBytes = hostdata::kNodeRecordSize;
const size_t kChatRecordBytes = hostdata::kChatRecordSize;
const int64_t kConfigWriteLockOffset = tools::kConfigWriteLockOffset;

static_assert(kHostColorCount == hostdata::kColorCount);

std::vector<uint8_t> hostConfigBytes(const HostConfigFields& fields) {
  HostConfigRecord record;
  uint32_t x = fields.pattern_seed;
  for (uint8_t& v : record.bytes()) {
    x = x * 1103515245u + 12345u;
    v = fields.pattern ? static_cast<uint8_t>(x >> 23) : 0;
  }
  record.setCurrentNode(fields.current_node);
  record.setNodeCount(fields.node_count);
  record.setVersion(fields.version);
  record.setNodesDir(fields.nodes_dir);
  record.setChatDir(fields.chat_dir);
  record.setDelayMethod(fields.delay_method);
  for (int i = 0; i < hostdata::kColorCount; ++i) {
    record.setColor(i, fields.colors[static_cast<size_t>(i)]);
  }
  std::vector<uint8_t> bytes(record.bytes().begin(), record.bytes().end());
  if (fields.size != 0) bytes.resize(fields.size, 0);
  return bytes;
}

HostColors hostColors(std::span<const uint8_t> config) {
  HostColors colors{};
  if (config.size() >= kHostColorsOffset + kHostColorCount) {
    std::copy_n(config.begin() + static_cast<std::ptrdiff_t>(kHostColorsOffset), kHostColorCount,
                colors.begin());
  }
  return colors;
}

std::vector<uint8_t> withHostColors(std::vector<uint8_t> config, const HostColors& colors) {
  if (config.size() >= kHostColorsOffset + kHostColorCount) {
    std::copy(colors.begin(), colors.end(),
              config.begin() + static_cast<std::ptrdiff_t>(kHostColorsOffset));
  }
  return config;
}

std::string otherBytesDiffer(std::span<const uint8_t> before, std::span<const uint8_t> after) {
  if (before.size() != after.size()) {
    return "CONFIG.SL2 has " + std::to_string(after.size()) + " bytes, not " +
           std::to_string(before.size());
  }
  for (size_t i = 0; i < before.size(); ++i) {
    bool color = i >= kHostColorsOffset && i < kHostColorsOffset + kHostColorCount;
    if (!color && before[i] != after[i]) {
      return "CONFIG.SL2 byte " + std::to_string(i) + " changed";
    }
  }
  return "";
}

std::vector<uint8_t> nodeRecords(int n, uint8_t fill) {
  return std::vector<uint8_t>(static_cast<size_t>(n) * kNodeRecordBytes, fill);
}

std::vector<uint8_t> numberedRecords(int n, size_t record_bytes) {
  std::vector<uint8_t> bytes;
  for (int k = 0; k < n; ++k) bytes.insert(bytes.end(), record_bytes, static_cast<uint8_t>(k + 1));
  return bytes;
}

std::string ioErrorReport(std::string_view operation, int code, std::string_view file) {
  std::string n = std::to_string(code);
  return std::string(operation) + " Error " + n + " on file " + std::string(file) +
         "\nI/O Error Code = " + n + "\n" + ioErrorAdvice(code);
}

std::string ioErrorAdvice(int code) {
  switch (code) {
    case 4:
      return "This error may be due to lack of file handles. Increase the FILES= statement\n"
             "in your CONFIG.SYS file, reboot your system and try again.\n"
             "\n";
    case 100:
      return "This error usually indicates that a data file is corrupt. If the error occured\n"
             "on a message subboard or file area, use the CONFIG program to repair the area.\n"
             "If it occured on the User or Alias file, run User/Balance. If you cannot\n"
             "resolve the problem, try restoring the affected files from your last backup.\n"
             "\n";
    default:
      return "";
  }
}

}  // namespace hue_test_support
