#pragma once
// HUEWARD.DAT, the user color file: a 16-bit record count, then 52-byte records of a caller's
// name and eleven colors, all little-endian and read and written byte by byte.
//
// Several nodes run the door and the loader on one file at once. The lookup reads under a
// shared record lock of the whole file, the save and the reset write under an exclusive one;
// each lock is waited for at most about a minute, and about a second once the caller has gone
// (common/file_lock.h). The file is read in large blocks, from its start to where a read
// delivers nothing: what it holds is what the reads under the lock deliver, never a size the
// file system may have kept from before another node wrote.
//
// The count never hides or erases a record: the lookup and the save look at every whole
// record present, whatever the count says, and every save writes the count of the whole
// records (so a count that is negative, too large or too small is repaired on the next save).
// The count never wraps: with 32,767 records the file is full and a new caller is not added.

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "common/common_texts.h"
#include "common/door_types.h"
#include "platform/platform.h"

namespace common {

constexpr int kCountSize = 2;
// The most records the 16-bit count can hold.
constexpr int kMaxRecords = 32767;

// The texts of the ends of the lookup and the save are common_texts.h's.

// The record count at the start of the file: 16 bits, little-endian, signed.
std::array<uint8_t, kCountSize> encodeCount(int16_t count);
int16_t decodeCount(std::span<const uint8_t, kCountSize> bytes);

// The record as its 52 bytes in the file; the bytes of the name field after its zero byte are
// written as zeros.
std::array<uint8_t, kRecordSize> encodeRecord(const UserColorRecord& record);
UserColorRecord decodeRecord(std::span<const uint8_t, kRecordSize> bytes);

enum class Lookup {
  kFound,     // record holds the first record of the name
  kNotFound,  // record holds the last whole record read (or what it held, in an empty file)
  kGone,      // the caller went away while another program held the file's lock: nothing read
};

// What the program does with the file after the lookup. The door saves the caller's record at
// the end of the visit, so its lookup opens the file for reading and writing: a file it could
// not write is refused at the start, before the caller has chosen anything. The loader only
// reads.
enum class UserFileUse { kLookUpOnly, kLookUpAndSave };

// Looks userName up among every whole record of the file; the first of the name counts.
// recordCount gets the count on file (0 when the file is shorter than a count). A file that
// cannot be opened ends the program with exit code 1 after kUserFileCannotOpen and
// restoreScreen without clearing; a lock that another program keeps for the whole wait ends it
// the same way after kUserFileLocked. A read that fails before the name is found ends it the
// same way after kUserFileCannotRead with the read's error: the caller is never taken for a new
// one because the rest of the file could not be read. When the machine has run out of file
// handles or memory, the message says so (platform::withCause).
Lookup findUserRecord(platform::Platform& p, std::string_view userFilePath,
                      std::string_view userName, UserColorRecord& record, int16_t& recordCount,
                      UserFileUse use = UserFileUse::kLookUpOnly);

// The end of a program whose lookup could not get the file's lock: kUserFileLocked,
// restoreScreen without clearing, exit code 1.
[[noreturn]] void userFileLockedEnd(platform::Platform& p);

// Writes record over the first record of the same name on file, or appends it after the last
// whole record (over a cut-off one) when there is none; the count on file then says how many
// whole records there are. Returns only when the record is on file. Otherwise the program ends
// with exit code 1, the file as it was (a part record written is cut off again, the count
// left as it was): a file that cannot be opened after kUserFileCannotOpen and restoreScreen
// without clearing; a lock that does not come, a full file, or a read or write that fails
// after the screen is restored with clearing and kSaveLocked, kUserFileFull or kSaveFailed is
// written at its top.
void saveUserRecord(platform::Platform& p, std::string_view userFilePath,
                    const UserColorRecord& record);

// Makes the file anew with a zero count, 2 bytes: 0, or 1 after "Unable to open user file for
// writing." when it cannot be made (also when another program keeps its lock for the whole
// wait, or the count cannot be written: an existing file then stays as it was).
int resetUserFile(platform::Platform& p, std::string_view userFilePath);

}  // namespace common
