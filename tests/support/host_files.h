#pragma once
// The BBS's CONFIG.SL2 and NODES.SL2 built and read through the tools' own codec
// (hostdata::HostConfigRecord and its named offsets). hue-mkhost, written from the layout's
// description alone, stays the independent builder for the tests of the real programs.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace hue_test_support {

// The layout's figures, from the codec.
extern const size_t kHostConfigBytes;         // the one record of CONFIG.SL2
extern const size_t kHostColorsOffset;        // the first of the eleven colors
extern const size_t kNodeRecordBytes;         // one record of NODES.SL2
extern const size_t kChatRecordBytes;         // one record of CHAT.SL2
extern const int64_t kConfigWriteLockOffset;  // the byte the tools' write-back locks
inline constexpr size_t kHostColorCount = 11;

using HostColors = std::array<uint8_t, kHostColorCount>;

struct HostConfigFields {
  int16_t version = 200;
  int16_t node_count = 2;
  int16_t current_node = 1;
  std::string nodes_dir{}, chat_dir{};  // empty: beside CONFIG.SL2
  uint8_t delay_method = 3;             // 3: no waiting between retries
  HostColors colors{7, 15, 112, 14, 11, 10, 13, 9, 12, 3, 14};
  // Every other byte comes from a pattern of this seed, so that a change to one shows; without
  // the pattern they are 0.
  bool pattern = true;
  uint32_t pattern_seed = 4711;
  size_t size = 0;  // 0: the record's size; else cut, or padded with zero bytes
};

std::vector<uint8_t> hostConfigBytes(const HostConfigFields& fields);
// The colors of a CONFIG.SL2 (all 0 when it is too short to hold them).
HostColors hostColors(std::span<const uint8_t> config);
std::vector<uint8_t> withHostColors(std::vector<uint8_t> config, const HostColors& colors);
// "" when every byte but the colors is as before; else the first byte that is not.
std::string otherBytesDiffer(std::span<const uint8_t> before, std::span<const uint8_t> after);
// NODES.SL2 of n records, each all fill.
std::vector<uint8_t> nodeRecords(int n, uint8_t fill = 0);
// n records of record_bytes each, record k all the byte k + 1, so that each shows where it
// went.
std::vector<uint8_t> numberedRecords(int n, size_t record_bytes = kNodeRecordBytes);

// What a tool prints when record I/O on a host file gives up: "READ" or "WRITE", " Error N on
// file NAME", then the exit handler's "I/O Error Code = N" and its advice for the code.
std::string ioErrorReport(std::string_view operation, int code, std::string_view file);
// The exit handler's advice after "I/O Error Code = N" (4 and 100 have one; "" for others).
std::string ioErrorAdvice(int code);

}  // namespace hue_test_support
