#pragma once
// Filling the current user color record from the door configuration.

#include <string_view>

#include "common/door_types.h"

namespace common {

// The first-time record: the name and its zero byte (later name bytes left as they were), and
// the low 8 bits of each default color.
void startNewRecord(UserColorRecord& record, std::string_view userName, const DoorConfig& config);
// The low 8 bits of each default color; the name stays.
void applyDefaultColors(UserColorRecord& record, const DoorConfig& config);
// The name up to its zero byte (at most 41 bytes are looked at).
std::string_view recordName(const UserColorRecord& record);

}  // namespace common
