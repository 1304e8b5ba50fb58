#pragma once
// DOS file handles: open with an access and sharing mode, create, read, write, seek, close,
// find-first, and record locks that keep shared files whole. Every call returns a DosError.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/dos_error.h"

namespace platform {

using Handle = int;

// DOS open modes: access in bits 0-2, sharing in bits 4-6.
constexpr uint8_t kOpenRead = 0x00;
constexpr uint8_t kOpenWrite = 0x01;
constexpr uint8_t kOpenReadWrite = 0x02;
constexpr uint8_t kShareDenyNone = 0x40;
constexpr uint8_t kOpenShared = kOpenReadWrite | kShareDenyNone;  // 66

// Find-first attribute bits.
constexpr uint8_t kAttrReadOnly = 0x01;
constexpr uint8_t kAttrHidden = 0x02;
constexpr uint8_t kAttrSystem = 0x04;
constexpr uint8_t kAttrDirectory = 0x10;
constexpr uint8_t kAttrArchive = 0x20;

enum class SeekFrom { kStart, kCurrent, kEnd };

enum class LockType { kShared, kExclusive, kUnlock };

struct FoundFile {
  std::string name;  // the entry's own name, without directory
  int64_t size = 0;
  uint8_t attr = 0;
};

class Files {
 public:
  virtual ~Files() = default;

  // Opens an existing file. The last path component matches without regard to case when no
  // entry of exactly that name exists.
  virtual DosError open(std::string_view path, uint8_t mode, Handle& handle) = 0;
  // Creates a file (or truncates an existing one) for reading and writing, normal attribute.
  virtual DosError create(std::string_view path, Handle& handle) = 0;
  // A read that delivers fewer bytes than asked gives kReadPastEnd with got set.
  virtual DosError read(Handle handle, std::span<uint8_t> buffer, size_t& got) = 0;
  // A write that writes fewer bytes than asked gives kShortWrite with put set.
  virtual DosError write(Handle handle, std::span<const uint8_t> data, size_t& put) = 0;
  virtual DosError seek(Handle handle, int64_t offset, SeekFrom from, int64_t& position) = 0;
  virtual DosError close(Handle handle) = 0;
  virtual DosError findFirst(std::string_view path, uint8_t attr_mask, FoundFile& found) = 0;
  // The name the file was opened or created under, exactly as given.
  virtual std::string nameOf(Handle handle) const = 0;
  // One attempt at a record lock of this process's own (or its release); it never waits.
  // kLockViolation when another program holds a lock on the region that conflicts with it (any
  // lock against an exclusive one, an exclusive one against a shared one); any other failure
  // means the file cannot be locked here. Only used to keep the package's shared files whole;
  // the waits between attempts belong to the callers, which bound them.
  virtual DosError lock(Handle handle, int64_t start, int64_t length, LockType type) = 0;
  // Cuts the file off at the current position (on DOS, a write of no bytes).
  virtual DosError truncate(Handle handle) = 0;
  // Adds data, whole lines, at the end of an existing file, found as open() finds it, in one
  // write that no other program's appends can split or overlap (O_APPEND), then closes it
  // again: for a log that several programs add lines to at once. Never creates the file;
  // refused with 5, as open() for writing refuses it, when it is no regular file or read-only,
  // and never waits on a FIFO or device; a symbolic link under the name is refused too, never
  // followed. All or nothing: a write that the disk or a file-size limit would cut short
  // leaves the file as it was and gives kShortWrite. When the file's last byte is not a line
  // feed (a line cut short before), a line feed goes first, so that data begins a line.
  virtual DosError appendToFile(std::string_view path, std::span<const uint8_t> data) = 0;
  // Deletes a file, found as open() finds it (the DOS delete service): refused with 5 for a
  // directory or a read-only file.
  virtual DosError deleteFile(std::string_view path) = 0;

  // Size through the open file, leaving the file position where it was.
  DosError size(Handle handle, int64_t& bytes);
};

}  // namespace platform
