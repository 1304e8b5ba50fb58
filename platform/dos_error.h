#pragma once
// DOS error codes as the services of this layer return them. Every call reports its outcome
// as one of these values; there is no global error variable.

#include <cstdint>

namespace platform {

enum class DosError : uint16_t {
  kNone = 0,
  kInvalidFunction = 1,
  kFileNotFound = 2,
  kPathNotFound = 3,
  kTooManyOpenFiles = 4,
  kAccessDenied = 5,
  kInvalidHandle = 6,
  kOutOfMemory = 8,
  kInvalidAccess = 12,  // an open mode whose access bits are not 0, 1 or 2
  kNoMoreFiles = 18,
  kSeekError = 25,
  kWriteFault = 29,
  kReadFault = 30,
  kGeneralFailure = 31,
  kLockViolation = 33,
  kReadPastEnd = 100,  // a read delivered fewer bytes than asked for
  kShortWrite = 101,   // a write wrote fewer bytes than asked for
  kFileNotOpen = 103,
  kInvalidNumeric = 106,
};

constexpr uint16_t code(DosError e) {
  return static_cast<uint16_t>(e);
}
constexpr bool ok(DosError e) {
  return e == DosError::kNone;
}

}  // namespace platform
