#pragma once
// The door's version, as the syntax text and the Z key's banner show it.

namespace door {

inline constexpr const char* kVersion = "1.5";

}  // namespace door
