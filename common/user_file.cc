#include "common/user_file.h"

#include <algorithm>
#include <limits>

#include "common/restore_screen.h"
#include "common/user_record.h"

namespace common {

namespace {

using platform::DosError;
using platform::Files;
using platform::Handle;
using platform::LockType;
using platform::SeekFrom;

// A lock from offset 0 over everything the file holds or will hold.
constexpr int64_t kWholeFile = std::numeric_limits<int64_t>::max();

constexpr const char* kCannotOpen = "Unable to open user data file.\n\r";

[[noreturn]] void cannotOpenEnd(platform::Platform& p) {
  p.console.write(kCannotOpen);
  restoreScreen(p.console, false);
  p.end.halt(1);
}

// The count at offset 0 (the file position is left after it); 0 when the file is shorter.
int16_t readCount(Files& files, Handle h) {
  std::array<uint8_t, kCountSize> bytes{};
  size_t got = 0;
  files.read(h, bytes, got);
  if (got < bytes.size()) return 0;
  return static_cast<int16_t>(static_cast<uint16_t>(bytes[0] | (bytes[1] << 8)));
}

bool writeCount(Files& files, Handle h, int16_t count) {
  int64_t at = 0;
  if (files.seek(h, 0, SeekFrom::kStart, at) != DosError::kNone) return false;
  auto v = static_cast<uint16_t>(count);
  std::array<uint8_t, kCountSize> bytes{static_cast<uint8_t>(v & 0xFF),
                                        static_cast<uint8_t>(v >> 8)};
  size_t put = 0;
  return files.write(h, bytes, put) == DosError::kNone;
}

// The next whole record; false at the end of the file or when only part of one is left.
bool readRecord(Files& files, Handle h, UserColorRecord& record) {
  std::array<uint8_t, kRecordSize> bytes{};
  size_t got = 0;
  files.read(h, bytes, got);
  if (got < bytes.size()) return false;
  record = decodeRecord(bytes);
  return true;
}

bool writeRecordAt(Files& files, Handle h, int64_t offset, const UserColorRecord& record) {
  int64_t at = 0;
  if (files.seek(h, offset, SeekFrom::kStart, at) != DosError::kNone) return false;
  auto bytes = encodeRecord(record);
  size_t put = 0;
  return files.write(h, bytes, put) == DosError::kNone;
}

int64_t recordOffset(int index) {
  return kCountSize + static_cast<int64_t>(kRecordSize) * index;
}

// Record locks keep concurrent runs apart; where the file system cannot lock, the run goes on
// as a lone run would.
void lockWhole(Files& files, Handle h, LockType type) {
  files.lock(h, 0, kWholeFile, type);
}

}  // namespace

std::array<uint8_t, kRecordSize> encodeRecord(const UserColorRecord& record) {
  std::array<uint8_t, kRecordSize> bytes{};
  std::string_view name = recordName(record);
  std::copy(name.begin(), name.end(), bytes.begin());
  for (int i = 0; i < kItemCount; ++i) {
    bytes[kNameField + i] = static_cast<uint8_t>(record.colors[i]);
  }
  return bytes;
}

UserColorRecord decodeRecord(std::span<const uint8_t, kRecordSize> bytes) {
  UserColorRecord record;
  std::copy_n(bytes.begin(), kNameField, record.name.begin());
  for (int i = 0; i < kItemCount; ++i) {
    record.colors[i] = static_cast<int8_t>(bytes[kNameField + i]);
  }
  return record;
}

bool findUserRecord(platform::Platform& p, std::string_view userFilePath, std::string_view userName,
                    UserColorRecord& record, int16_t& recordCount) {
  Files& files = p.files;
  Handle h = -1;
  if (files.open(userFilePath, platform::kOpenRead, h) != DosError::kNone) cannotOpenEnd(p);
  lockWhole(files, h, LockType::kShared);
  recordCount = readCount(files, h);
  bool found = false;
  UserColorRecord next;
  for (int i = 0; i < recordCount && readRecord(files, h, next); ++i) {
    record = next;
    if (recordName(record) == userName) {
      found = true;
      break;
    }
  }
  lockWhole(files, h, LockType::kUnlock);
  files.close(h);
  return found;
}

void saveUserRecord(platform::Platform& p, std::string_view userFilePath,
                    const UserColorRecord& record) {
  Files& files = p.files;
  Handle h = -1;
  if (files.open(userFilePath, platform::kOpenReadWrite, h) != DosError::kNone) {
    cannotOpenEnd(p);
  }
  lockWhole(files, h, LockType::kExclusive);
  // Another node may have added or replaced records since this run looked the caller up, so
  // the count and the records are read afresh under the lock.
  int16_t count = readCount(files, h);
  std::string_view name = recordName(record);
  int match = -1;
  UserColorRecord on_file;
  for (int i = 0; i < count && readRecord(files, h, on_file); ++i) {
    if (recordName(on_file) == name) {
      match = i;
      break;
    }
  }
  if (match >= 0) {
    writeRecordAt(files, h, recordOffset(match), record);
  } else {
    int64_t size = 0;
    files.size(h, size);
    if (writeRecordAt(files, h, std::max<int64_t>(size, kCountSize), record)) {
      writeCount(files, h, static_cast<int16_t>(count + 1));
    }
  }
  lockWhole(files, h, LockType::kUnlock);
  files.close(h);
}

int resetUserFile(platform::Platform& p, std::string_view userFilePath) {
  Files& files = p.files;
  // An existing file is locked first and emptied under the lock, so that no save of another
  // node is half done when it is cut; the lock belongs to this handle and stays while the file
  // is truncated through a second one.
  Handle h = -1;
  bool existing = files.open(userFilePath, platform::kOpenReadWrite, h) == DosError::kNone;
  if (existing) lockWhole(files, h, LockType::kExclusive);
  Handle created = -1;
  if (files.create(userFilePath, created) != DosError::kNone) {
    if (existing) {
      lockWhole(files, h, LockType::kUnlock);
      files.close(h);
    }
    p.console.write("Unable to open user file for writing.\n\r");
    return 1;
  }
  if (existing) {
    files.close(created);
  } else {
    h = created;
    lockWhole(files, h, LockType::kExclusive);
  }
  writeCount(files, h, 0);
  lockWhole(files, h, LockType::kUnlock);
  files.close(h);
  return 0;
}

}  // namespace common
