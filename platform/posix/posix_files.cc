#include "platform/posix/posix_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace platform::posix {

namespace {

// DOS's "invalid access code" for an open mode whose access bits are not 0, 1 or 2.
constexpr DosError kInvalidAccess = static_cast<DosError>(12);

constexpr mode_t kAnyWriteBit = S_IWUSR | S_IWGRP | S_IWOTH;

bool equalNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// Opens with retries on EINTR (an open of a FIFO or device may be interrupted).
int openRetrying(const std::string& path, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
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
      return DosError::kShortWrite;
    default:
      return DosError::kGeneralFailure;
  }
}

PosixFiles::~PosixFiles() {
  for (const auto& [fd, file] : open_) ::close(fd);
}

std::string PosixFiles::resolve(std::string_view path) {
  std::string given(path);
  if (given.empty()) return given;
  struct stat st;
  if (::lstat(given.c_str(), &st) == 0 || errno != ENOENT) return given;
  size_t slash = given.find_last_of('/');
  std::string dir = slash == std::string::npos ? std::string(".") : given.substr(0, slash + 1);
  std::string name = slash == std::string::npos ? given : given.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return given;
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return given;
  std::string best;
  while (struct dirent* entry = ::readdir(d)) {
    std::string_view candidate = entry->d_name;
    if (!equalNoCase(candidate, name)) continue;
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
      return kInvalidAccess;
  }
  // The sharing bits have no POSIX counterpart: every file is shared as with deny-none, and
  // record locks keep concurrent users apart.
  std::string real = resolve(path);
  struct stat st;
  if (::stat(real.c_str(), &st) != 0) return dosErrorFromErrno(errno);
  if (S_ISDIR(st.st_mode)) return DosError::kAccessDenied;
  // The read-only attribute: refused for writing whoever asks, root included.
  if (access != kOpenRead && S_ISREG(st.st_mode) && (st.st_mode & kAnyWriteBit) == 0) {
    return DosError::kAccessDenied;
  }
  int fd = openRetrying(real, flags);
  if (fd < 0) return dosErrorFromErrno(errno);
  // The entry may have changed between the check and the open.
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode) ||
      (access != kOpenRead && S_ISREG(st.st_mode) && (st.st_mode & kAnyWriteBit) == 0)) {
    ::close(fd);
    return DosError::kAccessDenied;
  }
  open_[fd] = OpenFile{std::string(path), access};
  handle = fd;
  return DosError::kNone;
}

DosError PosixFiles::create(std::string_view path, Handle& handle) {
  std::string real = resolve(path);
  struct stat st;
  if (::stat(real.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return DosError::kAccessDenied;
    if (S_ISREG(st.st_mode) && (st.st_mode & kAnyWriteBit) == 0) return DosError::kAccessDenied;
  }
  int fd = openRetrying(real, O_CREAT | O_TRUNC | O_RDWR, 0666);
  if (fd < 0) return dosErrorFromErrno(errno);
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
  std::string real = resolve(path);
  struct stat st;
  if (real.empty() || ::stat(real.c_str(), &st) != 0) return DosError::kNoMoreFiles;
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
  // Waits until the lock is granted; a signal that interrupts the wait is no reason to give up.
  while (::fcntl(handle, F_OFD_SETLKW, &request) != 0) {
    if (errno != EINTR) return dosErrorFromErrno(errno);
  }
  return DosError::kNone;
}

}  // namespace platform::posix
