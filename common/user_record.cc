#include "common/user_record.h"

#include <algorithm>

namespace common {

void startNewRecord(UserColorRecord& record, std::string_view userName, const DoorConfig& config) {
  size_t n = std::min<size_t>(userName.size(), kNameField - 1);
  std::copy_n(userName.begin(), n, record.name.begin());
  record.name[n] = 0;
  applyDefaultColors(record, config);
}

void applyDefaultColors(UserColorRecord& record, const DoorConfig& config) {
  for (int i = 0; i < kItemCount; ++i) {
    record.colors[i] = static_cast<int8_t>(static_cast<uint8_t>(config.defaultColors[i] & 0xFF));
  }
}

std::string_view recordName(const UserColorRecord& record) {
  const auto* begin = reinterpret_cast<const char*>(record.name.data());
  auto zero = std::find(record.name.begin(), record.name.end(), 0);
  return std::string_view(begin, static_cast<size_t>(zero - record.name.begin()));
}

}  // namespace common
