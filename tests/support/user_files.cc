#include "tests/support/user_files.h"

#include <algorithm>

#include "common/user_file.h"
#include "common/user_record.h"

namespace hue_test_support {

static_assert(kUserRecordBytes == common::kRecordSize);
static_assert(kUserCountBytes == common::kCountSize);

std::array<uint8_t, kUserRecordBytes> userRecordBytes(const CallerColors& record) {
  common::UserColorRecord r;
  std::copy_n(record.name.begin(), std::min(record.name.size(), r.name.size() - 1), r.name.begin());
  for (size_t i = 0; i < record.colors.size() && i < r.colors.size(); ++i) {
    r.colors[i] = record.colors[i];
  }
  return common::encodeRecord(r);
}

std::vector<uint8_t> userFileBytes(const std::vector<CallerColors>& records,
                                   std::optional<int16_t> count) {
  auto c = common::encodeCount(count.value_or(static_cast<int16_t>(records.size())));
  std::vector<uint8_t> bytes(c.begin(), c.end());
  for (const CallerColors& r : records) {
    auto b = userRecordBytes(r);
    bytes.insert(bytes.end(), b.begin(), b.end());
  }
  return bytes;
}

std::vector<uint8_t> emptyUserFile() {
  return userFileBytes({});
}

std::vector<std::string> UserFileView::names() const {
  std::vector<std::string> out;
  for (const CallerColors& r : records) out.push_back(r.name);
  return out;
}

std::string UserFileView::countProblem(bool exact) const {
  if (!count) return "HUEWARD.DAT shorter than its count";
  size_t whole = raw.size();
  size_t counted = static_cast<size_t>(std::max<int16_t>(*count, 0));
  if (exact && size != kUserCountBytes + kUserRecordBytes * counted) {
    return "count " + std::to_string(*count) + " but " + std::to_string(size) + " bytes";
  }
  if (*count < 0 || whole < static_cast<size_t>(*count)) {
    return "count " + std::to_string(*count) + " but " + std::to_string(whole) + " whole records";
  }
  return "";
}

UserFileView readUserFile(std::span<const uint8_t> file) {
  UserFileView v;
  v.size = file.size();
  if (file.size() < kUserCountBytes) return v;
  v.count = common::decodeCount(file.first<kUserCountBytes>());
  size_t at = kUserCountBytes;
  for (; at + kUserRecordBytes <= file.size(); at += kUserRecordBytes) {
    std::span<const uint8_t, kUserRecordBytes> bytes(file.data() + at, kUserRecordBytes);
    std::array<uint8_t, kUserRecordBytes> raw;
    std::copy(bytes.begin(), bytes.end(), raw.begin());
    v.raw.push_back(raw);
    common::UserColorRecord r = common::decodeRecord(bytes);
    v.records.push_back(CallerColors{std::string(common::recordName(r)),
                                     std::vector<int8_t>(r.colors.begin(), r.colors.end())});
  }
  v.trailing_bytes = file.size() - at;
  return v;
}

}  // namespace hue_test_support
