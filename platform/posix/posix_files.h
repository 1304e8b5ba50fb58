#pragma once
// DOS file handles on POSIX files. A handle is the file descriptor. The last path component
// matches without regard to case when no entry of exactly that name exists; only regular
// files are opened (a FIFO, device or socket is refused with 5 without the open ever waiting
// on it); a file without any write permission bit has the DOS read-only attribute (refused for
// writing, also for root); another process's fcntl record locks (classic or
// open-file-description) refuse reads and writes of their region with 33, as SHARE does; this
// program's own locks are open-file-description locks, taken without waiting.

#include <map>
#include <optional>
#include <string>

#include "platform/files.h"

namespace platform::posix {

// What the failing call was doing, for the one errno whose DOS code depends on it.
enum class IoDirection { kOther, kRead, kWrite };

// The DOS error code for an errno value: ENOENT 2, ENOTDIR 3, EMFILE/ENFILE 4,
// EACCES/EPERM/EROFS/EISDIR 5, EBADF 6, ENOMEM 8, EINVAL 1, ESPIPE 25, EIO 29 on a write and
// 30 on a read, ENOSPC/EPIPE/EFBIG a short write (101), anything else 31.
DosError dosErrorFromErrno(int error_number, IoDirection direction = IoDirection::kOther);

class PosixFiles : public Files {
 public:
  PosixFiles() = default;
  ~PosixFiles() override;  // closes what is still open, as DOS does at a program's end
  PosixFiles(const PosixFiles&) = delete;
  PosixFiles& operator=(const PosixFiles&) = delete;

  DosError open(std::string_view path, uint8_t mode, Handle& handle) override;
  DosError create(std::string_view path, Handle& handle) override;
  DosError read(Handle handle, std::span<uint8_t> buffer, size_t& got) override;
  DosError write(Handle handle, std::span<const uint8_t> data, size_t& put) override;
  DosError seek(Handle handle, int64_t offset, SeekFrom from, int64_t& position) override;
  DosError close(Handle handle) override;
  DosError findFirst(std::string_view path, uint8_t attr_mask, FoundFile& found) override;
  std::string nameOf(Handle handle) const override;
  DosError lock(Handle handle, int64_t start, int64_t length, LockType type) override;
  DosError truncate(Handle handle) override;
  DosError appendToFile(std::string_view path, std::span<const uint8_t> data) override;
  DosError deleteFile(std::string_view path) override;

  // The path that a DOS name stands for: the name itself when an entry of exactly that name
  // exists (or its directory cannot be read), else the first entry of the directory, in byte
  // order, whose name equals the last component without regard to ASCII case. Empty when the
  // name is empty.
  static std::string resolve(std::string_view path);
  // The same; error is 4 or 8 when no entry of exactly that name exists and the directory could
  // not be read for want of handles or memory (the name is then given back as it is).
  static std::string resolve(std::string_view path, DosError& error);

 private:
  struct OpenFile {
    std::string name;  // as given by the opener
    uint8_t access;    // kOpenRead, kOpenWrite or kOpenReadWrite
  };

  const OpenFile* find(Handle handle) const;
  // 33 when another open file description holds a lock on count bytes from the current
  // position that conflicts with reading (a write lock) or writing (any lock).
  DosError checkForeignLocks(int fd, size_t count, bool writing) const;

  std::map<Handle, OpenFile> open_;
};

}  // namespace platform::posix
