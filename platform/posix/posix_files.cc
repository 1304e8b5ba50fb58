#include "platform/posix/posix_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <vector>

#include "platform/ascii.h"

namespace platform::posix {

namespace {

constexpr mode_t kAnyWriteBit = S_IWUSR | S_IWGRP | S_IWOTH;

// What openRegular gives for an entry that is no regular file.
constexpr int kNotRegular = -2;

// Opens a file that must be a regular one: O_NONBLOCK keeps the open of a FIFO (no writer) or
// of a device (a modem line waiting for carrier) from waiting, and such an entry is closed
// again at once and refused. A regular file is then used in the ordinary blocking mode.
int openRegular(const std::string& path, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return fd;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return kNotRegular;
  }
  int status = ::fcntl(fd, F_GETFL);
  if (status >= 0) ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
  return fd;
}

// Why an entry cannot be opened as a file: a directory, or anything else that is not a regular
// file (a FIFO, a device, a socket), is refused as DOS refuses a directory; so is a file
// without any write permission bit when writing is asked for (the read-only attribute, also
// for root).
DosError refusal(const struct stat& st, bool writing) {
  if (!S_ISREG(st.st_mode)) return DosError::kAccessDenied;
  if (writing && (st.st_mode & kAnyWriteBit) == 0) return DosError::kAccessDenied;
  return DosError::kNone;
}

// Takes the append lock: an open-file-description lock on the whole file, which every
// appender of the package takes, so that a cut line can be taken back before another line
// follows it. It is held for one write, so it is tried again for at most about a second; a
// holder that keeps it longer (a stopped process), or a file system without locks, leaves the
// append to O_APPEND alone.
void takeAppendLock(int fd) {
  struct flock request {};
  request.l_type = F_WRLCK;
  request.l_whence = SEEK_SET;
  request.l_start = 0;
  request.l_len = 0;  // to the end, however far the file grows
  request.l_pid = 0;
  for (int tries = 0; tries < 1000; ++tries) {
    if (::fcntl(fd, F_OFD_SETLK, &request) == 0) return;
    if (errno != EAGAIN && errno != EACCES && errno != EINTR) return;
    struct timespec pause = {0, 1'000'000};
    ::nanosleep(&pause, nullptr);
  }
}

// Whether the file's last byte is a line end (an empty file counts as one): unknown, and so
// taken as one, when the file cannot be read.
bool endsWithLineEnd(int fd, bool readable, off_t size) {
  if (!readable || size <= 0) return true;
  char last = '\n';
  ssize_t n;
  do {
    n = ::pread(fd, &last, 1, size - 1);
  } while (n < 0 && errno == EINTR);
  return n != 1 || last == '\n';
}

// One append of whole lines: a line end first when the file's last line has none (a line cut
// by an older run), then the data in one write() with O_APPEND, so that what other writers
// append at the same moment never lands inside it. A write the disk or the file-size limit
// cuts short is taken back, the file cut to where the write began, unless something was
// appended behind it meanwhile: the file holds whole lines only.
DosError appendWhole(int fd, bool readable, std::span<const uint8_t> data) {
  takeAppendLock(fd);
  struct stat st;
  if (::fstat(fd, &st) != 0 || !ok(refusal(st, true))) return DosError::kAccessDenied;
  std::vector<uint8_t> bytes;
  if (!endsWithLineEnd(fd, readable, st.st_size)) bytes.push_back('\n');
  bytes.insert(bytes.end(), data.begin(), data.end());
  ssize_t n;
  do {
    n = ::write(fd, bytes.data(), bytes.size());
  } while (n < 0 && errno == EINTR);
  if (n >= 0 && static_cast<size_t>(n) == bytes.size()) return DosError::kNone;
  DosError result = n < 0 ? dosErrorFromErrno(errno, IoDirection::kWrite) : DosError::kShortWrite;
  if (n > 0) {
    // With O_APPEND the file offset is now the end of what this write put.
    off_t end = ::lseek(fd, 0, SEEK_CUR);
    if (end >= n && ::fstat(fd, &st) == 0 && st.st_size == end) {
      while (::ftruncate(fd, end - n) != 0 && errno == EINTR) {
      }
    }
  }
  return result;
}

}  // namespace

DosError dosErrorFromErrno(int error_number, IoDirection direction) {
  switch (error_number) {
    case 0:
      return DosError::kNone;
    case ENOENT:
      return DosError::kFileNotFound;
    case ENOTDIR:
      return DosError::kPathNotFound;
    case EMFILE:
    case ENFILE:
      return DosError::kTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
      return DosError::kAccessDenied;
    case EBADF:
      return DosError::kInvalidHandle;
    case ENOMEM:
      return DosError::kOutOfMemory;
    case EINVAL:
      return DosError::kInvalidFunction;
    case ESPIPE:
      return DosError::kSeekError;
    case EIO:
      if (direction == IoDirection::kWrite) return DosError::kWriteFault;
      if (direction == IoDirection::kRead) return DosError::kReadFault;
      return DosError::kGeneralFailure;
    case ENOSPC:
    case EPIPE:
    case EFBIG:  // a file-size limit (SIGXFSZ is ignored, so the write fails instead)
      return DosError::kShortWrite;
    default:
      return DosError::kGeneralFailure;
  }
}

PosixFiles::~PosixFiles() {
  for (const auto& [fd, file] : open_) ::close(fd);
}

std::string PosixFiles::resolve(std::string_view path) {
  DosError ignored = DosError::kNone;
  return resolve(path, ignored);
}

std::string PosixFiles::resolve(std::string_view path, DosError& error) {
  error = DosError::kNone;
  std::string given(path);
  if (given.empty()) return given;
  struct stat st;
  if (::lstat(given.c_str(), &st) == 0 || errno != ENOENT) return given;
  size_t slash = given.find_last_of('/');
  std::string dir = slash == std::string::npos ? std::string(".") : given.substr(0, slash + 1);
  std::string name = slash == std::string::npos ? given : given.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return given;
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) {
    // A directory that cannot be read for want of handles or memory may still hold the file
    // under another case: that is no answer.
    if (errno == EMFILE || errno == ENFILE || errno == ENOMEM) error = dosErrorFromErrno(errno);
    return given;
  }
  std::string best;
  while (struct dirent* entry = ::readdir(d)) {
    std::string_view candidate = entry->d_name;
    if (!equalsIgnoringCase(candidate, name)) continue;
    if (best.empty() || candidate < best) best = candidate;
  }
  ::closedir(d);
  if (best.empty()) return given;
  return (slash == std::string::npos ? std::string() : given.substr(0, slash + 1)) + best;
}

const PosixFiles::OpenFile* PosixFiles::find(Handle handle) const {
  auto it = open_.find(handle);
  return it == open_.end() ? nullptr : &it->second;
}

DosError PosixFiles::open(std::string_view path, uint8_t mode, Handle& handle) {
  uint8_t access = mode & 0x07;
  int flags;
  switch (access) {
    case kOpenRead:
      flags = O_RDONLY;
      break;
    case kOpenWrite:
      flags = O_WRONLY;
      break;
    case kOpenReadWrite:
      flags = O_RDWR;
      break;
    default:
      return DosError::kInvalidAccess;
  }
  // The sharing bits have no POSIX counterpart: every file is shared as with deny-none, and
  // record locks keep concurrent users apart.
  DosError unresolved = DosError::kNone;
  std::string real = resolve(path, unresolved);
  struct stat st;
  if (::stat(real.c_str(), &st) != 0) {
    return ok(unresolved) ? dosErrorFromErrno(errno) : unresolved;
  }
  DosError refused = refusal(st, access != kOpenRead);
  if (!ok(refused)) return refused;
  int fd = openRegular(real, flags);
  if (fd < 0) return fd == kNotRegular ? DosError::kAccessDenied : dosErrorFromErrno(errno);
  // The entry may have changed between the check and the open.
  if (::fstat(fd, &st) != 0 || !ok(refusal(st, access != kOpenRead))) {
    ::close(fd);
    return DosError::kAccessDenied;
  }
  open_[fd] = OpenFile{std::string(path), access};
  handle = fd;
  return DosError::kNone;
}

DosError PosixFiles::create(std::string_view path, Handle& handle) {
  DosError unresolved = DosError::kNone;
  std::string real = resolve(path, unresolved);
  // Created under the name given when an entry of another case could not be looked for.
  if (!ok(unresolved)) return unresolved;
  struct stat st;
  if (::stat(real.c_str(), &st) == 0) {
    DosError refused = refusal(st, true);
    if (!ok(refused)) return refused;
  }
  // Truncated only once the descriptor is known to be a regular file's.
  int fd = openRegular(real, O_CREAT | O_RDWR, 0666);
  if (fd < 0) return fd == kNotRegular ? DosError::kAccessDenied : dosErrorFromErrno(errno);
  if (::fstat(fd, &st) != 0 || !ok(refusal(st, true))) {
    ::close(fd);
    return DosError::kAccessDenied;
  }
  while (::ftruncate(fd, 0) != 0) {
    if (errno == EINTR) continue;
    int error = errno;
    ::close(fd);
    return dosErrorFromErrno(error, IoDirection::kWrite);
  }
  open_[fd] = OpenFile{std::string(path), kOpenReadWrite};
  handle = fd;
  return DosError::kNone;
}

DosError PosixFiles::checkForeignLocks(int fd, size_t count, bool writing) const {
  if (count == 0) return DosError::kNone;  // a length of 0 would mean "to the end"
  off_t here = ::lseek(fd, 0, SEEK_CUR);
  if (here < 0) return DosError::kNone;  // a pipe or device: nothing can be locked on it
  // An open-file-description lock test reports classic and open-file-description locks held
  // through any other open file description, and never one held through this handle's own.
  struct flock probe {};
  probe.l_type = writing ? F_WRLCK : F_RDLCK;
  probe.l_whence = SEEK_SET;
  probe.l_start = here;
  probe.l_len = static_cast<off_t>(count);
  probe.l_pid = 0;
  if (::fcntl(fd, F_OFD_GETLK, &probe) != 0) return DosError::kNone;  // not lockable here
  return probe.l_type == F_UNLCK ? DosError::kNone : DosError::kLockViolation;
}

DosError PosixFiles::read(Handle handle, std::span<uint8_t> buffer, size_t& got) {
  got = 0;
  const OpenFile* file = find(handle);
  if (file == nullptr) return DosError::kInvalidHandle;
  if (file->access == kOpenWrite) return DosError::kAccessDenied;
  DosError locked = checkForeignLocks(handle, buffer.size(), false);
  if (!ok(locked)) return locked;
  while (got < buffer.size()) {
    ssize_t n = ::read(handle, buffer.data() + got, buffer.size() - got);
    if (n > 0) {
      got += static_cast<size_t>(n);
      continue;
    }
    if (n == 0) break;  // end of file
    if (errno == EINTR) continue;
    return dosErrorFromErrno(errno, IoDirection::kRead);
  }
  return got < buffer.size() ? DosError::kReadPastEnd : DosError::kNone;
}

DosError PosixFiles::write(Handle handle, std::span<const uint8_t> data, size_t& put) {
  put = 0;
  const OpenFile* file = find(handle);
  if (file == nullptr) return DosError::kInvalidHandle;
  if (file->access == kOpenRead) return DosError::kAccessDenied;
  DosError locked = checkForeignLocks(handle, data.size(), true);
  if (!ok(locked)) return locked;
  while (put < data.size()) {
    ssize_t n = ::write(handle, data.data() + put, data.size() - put);
    if (n > 0) {
      put += static_cast<size_t>(n);
      continue;
    }
    if (n == 0) break;
    if (errno == EINTR) continue;
    return dosErrorFromErrno(errno, IoDirection::kWrite);
  }
  return put < data.size() ? DosError::kShortWrite : DosError::kNone;
}

DosError PosixFiles::seek(Handle handle, int64_t offset, SeekFrom from, int64_t& position) {
  if (find(handle) == nullptr) return DosError::kInvalidHandle;
  int whence = from == SeekFrom::kStart     ? SEEK_SET
               : from == SeekFrom::kCurrent ? SEEK_CUR
                                            : SEEK_END;
  off_t at = ::lseek(handle, static_cast<off_t>(offset), whence);
  if (at < 0) return dosErrorFromErrno(errno);
  position = static_cast<int64_t>(at);
  return DosError::kNone;
}

DosError PosixFiles::close(Handle handle) {
  auto it = open_.find(handle);
  if (it == open_.end()) return DosError::kInvalidHandle;
  open_.erase(it);
  // The descriptor is gone after close() even when it reports an error (EINTR included).
  if (::close(handle) != 0 && errno != EINTR) return dosErrorFromErrno(errno, IoDirection::kWrite);
  return DosError::kNone;
}

DosError PosixFiles::findFirst(std::string_view path, uint8_t attr_mask, FoundFile& found) {
  DosError unresolved = DosError::kNone;
  std::string real = resolve(path, unresolved);
  if (real.empty()) return DosError::kNoMoreFiles;
  struct stat st;
  if (::stat(real.c_str(), &st) != 0) {
    // Nothing found, unless the machine ran out of handles or memory while looking.
    if (errno == ENOMEM) return DosError::kOutOfMemory;
    return ok(unresolved) ? DosError::kNoMoreFiles : unresolved;
  }
  bool read_only = (st.st_mode & kAnyWriteBit) == 0;
  if (S_ISDIR(st.st_mode)) {
    if (!(attr_mask & kAttrDirectory)) return DosError::kNoMoreFiles;
    found.attr = static_cast<uint8_t>(kAttrDirectory | (read_only ? kAttrReadOnly : 0));
  } else if (S_ISREG(st.st_mode)) {
    found.attr = static_cast<uint8_t>(kAttrArchive | (read_only ? kAttrReadOnly : 0));
  } else {
    return DosError::kNoMoreFiles;  // devices, pipes and sockets are not files to find
  }
  size_t slash = real.find_last_of('/');
  found.name = slash == std::string::npos ? real : real.substr(slash + 1);
  found.size = S_ISREG(st.st_mode) ? static_cast<int64_t>(st.st_size) : 0;
  return DosError::kNone;
}

std::string PosixFiles::nameOf(Handle handle) const {
  const OpenFile* file = find(handle);
  return file == nullptr ? std::string() : file->name;
}

DosError PosixFiles::lock(Handle handle, int64_t start, int64_t length, LockType type) {
  if (find(handle) == nullptr) return DosError::kInvalidHandle;
  if (start < 0 || length <= 0) return DosError::kInvalidFunction;
  struct flock request {};
  request.l_type = type == LockType::kShared      ? F_RDLCK
                   : type == LockType::kExclusive ? F_WRLCK
                                                  : F_UNLCK;
  request.l_whence = SEEK_SET;
  request.l_start = static_cast<off_t>(start);
  request.l_len = static_cast<off_t>(length);
  request.l_pid = 0;
  // One attempt, never a wait: the caller decides how long to try again.
  while (::fcntl(handle, F_OFD_SETLK, &request) != 0) {
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EACCES) return DosError::kLockViolation;
    return dosErrorFromErrno(errno);
  }
  return DosError::kNone;
}

DosError PosixFiles::truncate(Handle handle) {
  const OpenFile* file = find(handle);
  if (file == nullptr) return DosError::kInvalidHandle;
  if (file->access == kOpenRead) return DosError::kAccessDenied;
  off_t here = ::lseek(handle, 0, SEEK_CUR);
  if (here < 0) return dosErrorFromErrno(errno);
  while (::ftruncate(handle, here) != 0) {
    if (errno == EINTR) continue;
    return dosErrorFromErrno(errno, IoDirection::kWrite);
  }
  return DosError::kNone;
}

DosError PosixFiles::appendToFile(std::string_view path, std::span<const uint8_t> data) {
  std::string real = resolve(path);
  if (real.empty()) return DosError::kFileNotFound;
  // The name itself must be a regular file: a symbolic link is never followed (O_NOFOLLOW closes
  // the gap between this look and the open), so a log can name no file outside its directory.
  struct stat st;
  if (::lstat(real.c_str(), &st) != 0) return dosErrorFromErrno(errno);
  DosError refused = refusal(st, true);
  if (!ok(refused)) return refused;
  // Never O_CREAT: a log that is not there is not wanted. Read access, where the file gives it,
  // is for a look at its last byte.
  bool readable = true;
  int fd = openRegular(real, O_RDWR | O_APPEND | O_NOFOLLOW);
  if (fd < 0 && errno == EACCES) {
    readable = false;
    fd = openRegular(real, O_WRONLY | O_APPEND | O_NOFOLLOW);
  }
  if (fd < 0) {
    if (fd == kNotRegular || errno == ELOOP) return DosError::kAccessDenied;
    return dosErrorFromErrno(errno);
  }
  DosError result = appendWhole(fd, readable, data);
  if (::close(fd) != 0 && errno != EINTR && ok(result)) {
    result = dosErrorFromErrno(errno, IoDirection::kWrite);
  }
  return result;
}

DosError PosixFiles::deleteFile(std::string_view path) {
  DosError unresolved = DosError::kNone;
  std::string real = resolve(path, unresolved);
  if (!ok(unresolved)) return unresolved;
  if (real.empty()) return DosError::kFileNotFound;
  // Only a regular file is deleted: a symbolic link or anything else under the name stays.
  struct stat st;
  if (::lstat(real.c_str(), &st) != 0) return dosErrorFromErrno(errno);
  DosError refused = refusal(st, true);
  if (!ok(refused)) return refused;
  if (::unlink(real.c_str()) != 0) return dosErrorFromErrno(errno);
  return DosError::kNone;
}

}  // namespace platform::posix
