#include "common/user_file.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "common/file_lock.h"
#include "common/restore_screen.h"
#include "common/user_record.h"

namespace common {

namespace {

using platform::DosError;
using platform::Files;
using platform::Handle;
using platform::LockType;
using platform::SeekFrom;

// Records asked for by one read: large blocks keep the number of reads small for a file of
// thousands of callers.
constexpr size_t kBlockRecords = 2520;
constexpr size_t kBlockBytes = kBlockRecords * kRecordSize;  // 131,040

[[noreturn]] void cannotOpenEnd(platform::Platform& p) {
  p.console.write(kUserFileCannotOpen);
  restoreScreen(p.console, false);
  p.end.halt(1, kUserFileCannotOpen);
}

// The end of a save that did not happen: the screen given back and cleared, the reason at its
// top, exit code 1.
[[noreturn]] void notSavedEnd(platform::Platform& p, const char* message) {
  restoreScreen(p.console, true);
  p.console.write(message);
  p.end.halt(1, message);
}

int64_t recordOffset(int64_t index) {
  return kCountSize + static_cast<int64_t>(kRecordSize) * index;
}

// Whether a record's name field holds this name and its zero byte, compared byte for byte.
bool nameIs(std::span<const uint8_t, kRecordSize> bytes, std::string_view name) {
  return name.size() < static_cast<size_t>(kNameField) && bytes[name.size()] == 0 &&
         std::equal(name.begin(), name.end(), bytes.begin(),
                    [](char a, uint8_t b) { return static_cast<uint8_t>(a) == b; });
}

// The file from offset 0 on, whole record after whole record, as the reads deliver it. The end
// is where a read delivers nothing: a read that delivers fewer bytes than asked for is read on
// from, so that a file another node is lengthening, or a read cut short, still shows every
// record. A read that fails stops the stream; error() tells why.
class RecordStream {
 public:
  RecordStream(Files& files, Handle handle) : files_(files), handle_(handle) {
    buffer_.resize(kBlockBytes + kCountSize);
    fill(kCountSize);
    if (have() >= static_cast<size_t>(kCountSize)) {
      count_ =
          decodeCount(std::span<const uint8_t, kCountSize>(buffer_.data() + next_, kCountSize));
      next_ += kCountSize;
    }
  }

  // The next whole record, valid until the next call; empty at the end.
  std::optional<std::span<const uint8_t, kRecordSize>> next() {
    if (have() < static_cast<size_t>(kRecordSize)) fill(kRecordSize);
    if (have() < static_cast<size_t>(kRecordSize)) return std::nullopt;
    std::span<const uint8_t, kRecordSize> record(buffer_.data() + next_, kRecordSize);
    next_ += kRecordSize;
    ++records_;
    return record;
  }

  // The count on file, when the file holds one.
  std::optional<int16_t> count() const { return count_; }
  // Whole records handed out so far.
  int64_t records() const { return records_; }
  // Bytes the reads delivered so far.
  int64_t bytesRead() const { return bytes_read_; }
  // What is left after the last whole record handed out: at the end, a cut-off record.
  std::span<const uint8_t> rest() const {
    return std::span<const uint8_t>(buffer_).subspan(next_, end_ - next_);
  }
  DosError error() const { return error_; }

 private:
  size_t have() const { return end_ - next_; }

  // Reads until at least wanted bytes are waiting, the file ends or a read fails.
  void fill(size_t wanted) {
    if (next_ > 0) {
      std::copy(buffer_.begin() + static_cast<std::ptrdiff_t>(next_),
                buffer_.begin() + static_cast<std::ptrdiff_t>(end_), buffer_.begin());
      end_ -= next_;
      next_ = 0;
    }
    while (!ended_ && have() < wanted) {
      size_t got = 0;
      DosError e = files_.read(handle_, std::span<uint8_t>(buffer_).subspan(end_), got);
      end_ += got;
      bytes_read_ += static_cast<int64_t>(got);
      if (e != DosError::kNone && e != DosError::kReadPastEnd) {
        error_ = e;
        ended_ = true;
      } else if (got == 0) {
        ended_ = true;
      }
    }
  }

  Files& files_;
  Handle handle_;
  std::vector<uint8_t> buffer_;
  size_t next_ = 0, end_ = 0;
  bool ended_ = false;
  DosError error_ = DosError::kNone;
  std::optional<int16_t> count_;
  int64_t records_ = 0;
  int64_t bytes_read_ = 0;
};

bool writeAt(Files& files, Handle h, int64_t offset, std::span<const uint8_t> bytes) {
  int64_t at = 0;
  if (files.seek(h, offset, SeekFrom::kStart, at) != DosError::kNone) return false;
  size_t put = 0;
  return files.write(h, bytes, put) == DosError::kNone && put == bytes.size();
}

bool truncateAt(Files& files, Handle h, int64_t offset) {
  int64_t at = 0;
  return files.seek(h, offset, SeekFrom::kStart, at) == DosError::kNone &&
         files.truncate(h) == DosError::kNone;
}

// What the save found in the file under its lock.
struct OnFile {
  int64_t bytes = 0;  // bytes the reads delivered
  int64_t whole = 0;  // whole records
  std::optional<int16_t> count;
  int64_t match = -1;                          // the first record of the caller's name
  std::array<uint8_t, kRecordSize> matched{};  // its bytes as they were
  std::vector<uint8_t> cut_off;                // a cut-off record after the last whole one
};

// Reads the whole file for the save. False when it could not be read to its end: a read
// failed, or the file is larger than what the reads delivered (a read that came back empty
// before the end).
bool readForSave(Files& files, Handle h, std::string_view name, OnFile& found) {
  RecordStream stream(files, h);
  while (auto record = stream.next()) {
    if (found.match < 0 && nameIs(*record, name)) {
      found.match = stream.records() - 1;
      std::copy(record->begin(), record->end(), found.matched.begin());
    }
  }
  if (stream.error() != DosError::kNone) return false;
  found.bytes = stream.bytesRead();
  found.whole = stream.records();
  found.count = stream.count();
  if (found.count) found.cut_off.assign(stream.rest().begin(), stream.rest().end());
  // A file that claims to be larger than what could be read was not read whole. One that
  // claims less (a size the file system kept from before another node wrote) is no reason to
  // stop: the reads have shown what is there.
  int64_t size = 0;
  if (files.size(h, size) != DosError::kNone) return false;
  return size <= found.bytes;
}

enum class Saved { kSaved, kFull, kFailed };

Saved writeRecord(Files& files, Handle h, const UserColorRecord& record, const OnFile& found) {
  auto bytes = encodeRecord(record);
  if (found.match >= 0) {
    // In place; the count is set to the whole records when it says anything else.
    int64_t at = recordOffset(found.match);
    if (!writeAt(files, h, at, bytes)) {
      writeAt(files, h, at, found.matched);
      return Saved::kFailed;
    }
    auto repaired = static_cast<int16_t>(std::min<int64_t>(found.whole, kMaxRecords));
    if (found.count != repaired && !writeAt(files, h, 0, encodeCount(repaired))) {
      writeAt(files, h, at, found.matched);
      if (found.count) writeAt(files, h, 0, encodeCount(*found.count));
      return Saved::kFailed;
    }
    return Saved::kSaved;
  }
  if (found.whole >= kMaxRecords) return Saved::kFull;
  // After the last whole record, over a cut-off one if there is one; the count is written
  // once the record is on file. On a failure the file is cut back where the record began and
  // what stood there before is put back (nothing that needs more room than before), and the
  // count is left as it was.
  int64_t at = recordOffset(found.whole);
  auto undo = [&] {
    truncateAt(files, h, std::min(found.bytes, at));
    if (!found.cut_off.empty()) writeAt(files, h, at, found.cut_off);
    if (found.count) writeAt(files, h, 0, encodeCount(*found.count));
  };
  if (!writeAt(files, h, at, bytes) ||
      !writeAt(files, h, 0, encodeCount(static_cast<int16_t>(found.whole + 1)))) {
    undo();
    return Saved::kFailed;
  }
  return Saved::kSaved;
}

}  // namespace

std::array<uint8_t, kCountSize> encodeCount(int16_t count) {
  auto v = static_cast<uint16_t>(count);
  return {static_cast<uint8_t>(v & 0xFF), static_cast<uint8_t>(v >> 8)};
}

int16_t decodeCount(std::span<const uint8_t, kCountSize> bytes) {
  return static_cast<int16_t>(static_cast<uint16_t>(bytes[0] | (bytes[1] << 8)));
}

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

void userFileLockedEnd(platform::Platform& p) {
  p.console.write(kUserFileLocked);
  restoreScreen(p.console, false);
  p.end.halt(1, kUserFileLocked);
}

Lookup findUserRecord(platform::Platform& p, std::string_view userFilePath,
                      std::string_view userName, UserColorRecord& record, int16_t& recordCount) {
  Files& files = p.files;
  Handle h = -1;
  if (files.open(userFilePath, platform::kOpenRead, h) != DosError::kNone) cannotOpenEnd(p);
  LockOutcome locked = lockWholeFile(p, h, LockType::kShared);
  if (lockRefused(locked)) {
    files.close(h);
    if (locked == LockOutcome::kTimedOut) userFileLockedEnd(p);
    return Lookup::kGone;
  }
  RecordStream stream(files, h);
  recordCount = stream.count().value_or(0);
  Lookup result = Lookup::kNotFound;
  std::array<uint8_t, kRecordSize> last{};
  bool any = false;
  while (auto next = stream.next()) {
    if (nameIs(*next, userName)) {
      result = Lookup::kFound;
      std::copy(next->begin(), next->end(), last.begin());
      any = true;
      break;
    }
    std::copy(next->begin(), next->end(), last.begin());
    any = true;
  }
  if (any) record = decodeRecord(last);
  if (locked == LockOutcome::kGranted) unlockWholeFile(files, h);
  files.close(h);
  return result;
}

void saveUserRecord(platform::Platform& p, std::string_view userFilePath,
                    const UserColorRecord& record) {
  Files& files = p.files;
  Handle h = -1;
  if (files.open(userFilePath, platform::kOpenReadWrite, h) != DosError::kNone) {
    cannotOpenEnd(p);
  }
  LockOutcome locked = lockWholeFile(p, h, LockType::kExclusive);
  if (lockRefused(locked)) {
    files.close(h);
    notSavedEnd(p, kSaveLocked);
  }
  // Another node may have added or replaced records since this run looked the caller up, so
  // the file is read afresh under the lock, and nothing is written before all of it is known.
  OnFile found;
  Saved saved = readForSave(files, h, recordName(record), found)
                    ? writeRecord(files, h, record, found)
                    : Saved::kFailed;
  if (locked == LockOutcome::kGranted) unlockWholeFile(files, h);
  // A file system may report a failed write only when the file is closed.
  bool closed = files.close(h) == DosError::kNone;
  if (saved == Saved::kFull) notSavedEnd(p, kUserFileFull);
  if (saved == Saved::kFailed || !closed) notSavedEnd(p, kSaveFailed);
}

int resetUserFile(platform::Platform& p, std::string_view userFilePath) {
  Files& files = p.files;
  constexpr const char* kCannotCreate = "Unable to open user file for writing.\n\r";
  // An existing file is locked first and emptied under the lock, so that no save of another
  // node is half done when it is cut; the lock belongs to this handle and stays while the file
  // is truncated through a second one.
  Handle h = -1;
  bool existing = files.open(userFilePath, platform::kOpenReadWrite, h) == DosError::kNone;
  LockOutcome locked = LockOutcome::kNotLockable;
  if (existing) {
    locked = lockWholeFile(p, h, LockType::kExclusive);
    if (lockRefused(locked)) {
      files.close(h);
      p.console.write(kCannotCreate);
      return 1;
    }
  }
  Handle created = -1;
  if (files.create(userFilePath, created) != DosError::kNone) {
    if (existing) {
      if (locked == LockOutcome::kGranted) unlockWholeFile(files, h);
      files.close(h);
    }
    p.console.write(kCannotCreate);
    return 1;
  }
  if (existing) {
    files.close(created);
  } else {
    h = created;
    locked = lockWholeFile(p, h, LockType::kExclusive);
  }
  if (lockRefused(locked)) {
    files.close(h);
    p.console.write(kCannotCreate);
    return 1;
  }
  bool written = writeAt(files, h, 0, encodeCount(0));
  if (locked == LockOutcome::kGranted) unlockWholeFile(files, h);
  bool closed = files.close(h) == DosError::kNone;
  if (!written || !closed) {
    p.console.write(kCannotCreate);
    return 1;
  }
  return 0;
}

}  // namespace common
