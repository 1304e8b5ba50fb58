#include "common/user_file.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "common/file_lock.h"
#include "common/restore_screen.h"
#include "common/user_record.h"
#include "platform/error_codes.h"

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

// Where an end of the user file leaves its message.
enum class EndScreen {
  kAsItIs,  // at the cursor, then the screen given back without clearing
  kCleared  // the screen given back and cleared first, the message at its top
};

// Every end of the lookup, the save and the program whose user file failed it: the message,
// the screen given back, exit code 1.
[[noreturn]] void userFileEnd(platform::Platform& p, std::string_view message, EndScreen screen) {
  if (screen == EndScreen::kCleared) restoreScreen(p, true);
  p.console.write(message);
  if (screen == EndScreen::kAsItIs) restoreScreen(p, false);
  p.end.halt(1, message);
}

// A file that cannot be opened; when the machine has run out of handles or memory the message
// says so, since the file itself is then not at fault.
[[noreturn]] void cannotOpenEnd(platform::Platform& p, DosError cause) {
  userFileEnd(p,
              platform::outOfResources(cause) ? platform::withCause(kUserFileCannotOpen, cause)
                                              : std::string(kUserFileCannotOpen),
              EndScreen::kAsItIs);
}

// The end of a save that did not happen: the screen given back and cleared, the reason at its
// top, exit code 1.
[[noreturn]] void notSavedEnd(platform::Platform& p, std::string_view message) {
  userFileEnd(p, message, EndScreen::kCleared);
}

// HUEWARD.DAT open, with the lock this program took on it. close() gives the lock back (when
// it was granted) and closes the file, once, and tells whether the close went well: a file
// system may report a failed write only then. Leaving its scope closes it as well.
class LockedUserFile {
 public:
  explicit LockedUserFile(platform::Platform& p) : p_(p) {}
  ~LockedUserFile() { close(); }
  LockedUserFile(const LockedUserFile&) = delete;
  LockedUserFile& operator=(const LockedUserFile&) = delete;

  DosError open(std::string_view path, uint8_t mode) { return took(p_.files.open(path, mode, h_)); }
  DosError create(std::string_view path) { return took(p_.files.create(path, h_)); }
  LockOutcome lock(LockType type) {
    LockOutcome outcome = lockWholeFile(p_, h_, type);
    locked_ = outcome == LockOutcome::kGranted;
    return outcome;
  }
  Handle handle() const { return h_; }
  bool close() {
    if (!open_) return true;
    open_ = false;
    if (locked_) unlockWholeFile(p_.files, h_);
    locked_ = false;
    return p_.files.close(h_) == DosError::kNone;
  }

 private:
  DosError took(DosError e) {
    open_ = e == DosError::kNone;
    return e;
  }

  platform::Platform& p_;
  Handle h_ = -1;
  bool open_ = false;
  bool locked_ = false;
};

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
  userFileEnd(p, kUserFileLocked, EndScreen::kAsItIs);
}

Lookup findUserRecord(platform::Platform& p, std::string_view userFilePath,
                      std::string_view userName, UserColorRecord& record, int16_t& recordCount,
                      UserFileUse use) {
  LockedUserFile file(p);
  uint8_t mode =
      use == UserFileUse::kLookUpAndSave ? platform::kOpenReadWrite : platform::kOpenRead;
  DosError opened = file.open(userFilePath, mode);
  if (opened != DosError::kNone) cannotOpenEnd(p, opened);
  LockOutcome locked = file.lock(LockType::kShared);
  if (lockRefused(locked)) {
    file.close();
    if (locked == LockOutcome::kTimedOut) userFileLockedEnd(p);
    return Lookup::kGone;
  }
  RecordStream stream(p.files, file.handle());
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
  file.close();
  // The rest of the file may hold the caller: not found is no answer then.
  if (result != Lookup::kFound && stream.error() != DosError::kNone) {
    userFileEnd(p, platform::withCause(kUserFileCannotRead, stream.error()), EndScreen::kAsItIs);
  }
  if (any) record = decodeRecord(last);
  return result;
}

void saveUserRecord(platform::Platform& p, std::string_view userFilePath,
                    const UserColorRecord& record) {
  LockedUserFile file(p);
  DosError opened = file.open(userFilePath, platform::kOpenReadWrite);
  if (opened != DosError::kNone) cannotOpenEnd(p, opened);
  if (lockRefused(file.lock(LockType::kExclusive))) {
    file.close();
    notSavedEnd(p, kSaveLocked);
  }
  // Another node may have added or replaced records since this run looked the caller up, so
  // the file is read afresh under the lock, and nothing is written before all of it is known.
  OnFile found;
  Files& files = p.files;
  Saved saved = readForSave(files, file.handle(), recordName(record), found)
                    ? writeRecord(files, file.handle(), record, found)
                    : Saved::kFailed;
  bool closed = file.close();
  if (saved == Saved::kFull) notSavedEnd(p, kUserFileFull);
  if (saved == Saved::kFailed || !closed) notSavedEnd(p, kSaveFailed);
}

namespace {

// The file made anew with a zero count, under an exclusive lock, so that no save of another
// node is half done when it is cut. An existing file gets the zero count first and is cut
// after it then: one that cannot be written (a full disk, a file-size limit) stays as it was.
// False when that could not be done; cause then holds the failure of the open or create.
bool emptyUserFile(platform::Platform& p, std::string_view userFilePath, DosError& cause) {
  LockedUserFile file(p);
  bool existing = file.open(userFilePath, platform::kOpenReadWrite) == DosError::kNone;
  if (!existing) {
    cause = file.create(userFilePath);
    if (cause != DosError::kNone) return false;
  }
  if (lockRefused(file.lock(LockType::kExclusive))) return false;
  if (!writeAt(p.files, file.handle(), 0, encodeCount(0))) {
    // A file this run made and could not write (a file-size limit) goes again: the directory
    // is left as it was, never with a user file of no bytes.
    if (!existing) {
      file.close();
      p.files.deleteFile(userFilePath);
    }
    return false;
  }
  if (existing && p.files.truncate(file.handle()) != DosError::kNone) return false;
  return file.close();
}

}  // namespace

int resetUserFile(platform::Platform& p, std::string_view userFilePath) {
  DosError cause = DosError::kNone;
  if (emptyUserFile(p, userFilePath, cause)) return 0;
  std::string message = platform::outOfResources(cause)
                            ? platform::withCause(kUserFileCannotCreate, cause)
                            : std::string(kUserFileCannotCreate);
  p.console.write(message);
  p.end.setMessage(message);  // the run's log says what the sysop was shown
  return 1;
}

}  // namespace common
