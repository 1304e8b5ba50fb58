#pragma once
// HUEWARD.DAT, the user color file: a 16-bit record count, then 52-byte records of a caller's
// name and eleven colors, all little-endian and read and written byte by byte.
//
// Several nodes run the door and the loader on one file at once. The lookup reads under a
// shared record lock of the whole file, the save and the reset write under an exclusive one,
// and the save looks at the file afresh under its lock, so that no caller's record is lost and
// the count always agrees with the records written.

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "common/door_types.h"
#include "platform/platform.h"

namespace common {

constexpr int kCountSize = 2;

// The record as its 52 bytes in the file; the bytes of the name field after its zero byte are
// written as zeros.
std::array<uint8_t, kRecordSize> encodeRecord(const UserColorRecord& record);
UserColorRecord decodeRecord(std::span<const uint8_t, kRecordSize> bytes);

// Looks userName up: true when found, with record holding it. recordCount gets the count on
// file. A file that cannot be opened ends the program with exit code 1 after the message and
// restoreScreen without clearing. When not found, record holds the last record read.
bool findUserRecord(platform::Platform& p, std::string_view userFilePath, std::string_view userName,
                    UserColorRecord& record, int16_t& recordCount);

// Writes record over the first record of the same name on file, or appends it and raises the
// count on file by one when there is none. A file that cannot be opened ends the program with
// exit code 1 after the message and restoreScreen without clearing; nothing is written.
void saveUserRecord(platform::Platform& p, std::string_view userFilePath,
                    const UserColorRecord& record);

// Creates the file anew with a zero count: 0, or 1 after the message when it cannot be created.
int resetUserFile(platform::Platform& p, std::string_view userFilePath);

}  // namespace common
