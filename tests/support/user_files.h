#pragma once
// HUEWARD.DAT built and read through the programs' own codec (common/user_file.h): the record
// count, then 52-byte records of a caller's name and eleven colors.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace hue_test_support {

inline constexpr size_t kUserRecordBytes = 52;
inline constexpr size_t kUserCountBytes = 2;

// One caller's record: the name as stored (at most 40 characters) and the colors; fewer than
// eleven colors leave the rest 0.
struct CallerColors {
  std::string name{};
  std::vector<int8_t> colors{};
  bool operator==(const CallerColors&) const = default;
};

std::array<uint8_t, kUserRecordBytes> userRecordBytes(const CallerColors& record);
// The count (the number of records unless given), then the records.
std::vector<uint8_t> userFileBytes(const std::vector<CallerColors>& records,
                                   std::optional<int16_t> count = {});
// An empty HUEWARD.DAT: a zero count.
std::vector<uint8_t> emptyUserFile();

// What a HUEWARD.DAT holds, byte for byte.
struct UserFileView {
  size_t size = 0;
  std::optional<int16_t> count;                            // none in a file shorter than a count
  std::vector<std::array<uint8_t, kUserRecordBytes>> raw;  // every whole record as on file
  std::vector<CallerColors> records;  // the same, decoded: the name up to its zero byte
  size_t trailing_bytes = 0;          // of a record cut off at the end
  std::vector<std::string> names() const;
  // "" when the count's records are on file (exact: and nothing else is); else what is wrong.
  std::string countProblem(bool exact) const;
};

UserFileView readUserFile(std::span<const uint8_t> file);

}  // namespace hue_test_support
