#pragma once
// DOS files in memory, for tests: case-insensitive last component, the read-only attribute,
// locks held by "another process", and faults injected at the n-th call.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/files.h"

namespace platform::sim {

class SimFiles : public Files {
 public:
  DosError open(std::string_view path, uint8_t mode, Handle& handle) override;
  DosError create(std::string_view path, Handle& handle) override;
  DosError read(Handle handle, std::span<uint8_t> buffer, size_t& got) override;
  DosError write(Handle handle, std::span<const uint8_t> data, size_t& put) override;
  DosError seek(Handle handle, int64_t offset, SeekFrom from, int64_t& position) override;
  DosError close(Handle handle) override;
  DosError findFirst(std::string_view path, uint8_t attr_mask, FoundFile& found) override;
  std::string nameOf(Handle handle) const override;
  // Never waits: refused with 33 when a foreign lock conflicts (see foreignLock).
  DosError lock(Handle handle, int64_t start, int64_t length, LockType type) override;
  DosError truncate(Handle handle) override;
  // One call: a foreign lock on the end refuses it with 33; a full disk, the file-size limit
  // or a short transfer leaves the file as it was (101); a line feed goes first when the
  // file's last byte is not one.
  DosError appendToFile(std::string_view path, std::span<const uint8_t> data) override;
  DosError deleteFile(std::string_view path) override;

  // Test set-up and inspection. Paths are used as given (repeated slashes collapsed); put()
  // creates the parent directories.
  void put(const std::string& path, const std::vector<uint8_t>& bytes);
  void put(const std::string& path, const std::string& text);
  std::optional<std::vector<uint8_t>> get(const std::string& path) const;
  std::string text(const std::string& path) const;  // empty when missing
  bool exists(const std::string& path) const;
  void mkdir(const std::string& path);
  void remove(const std::string& path);
  void setReadOnly(const std::string& path, bool read_only);

  // A region held by another program: a read of a write-locked region, or a write of any
  // locked region, fails with 33; so does a lock of this program's own that conflicts with it
  // (an exclusive one against any foreign lock, a shared one against a foreign write lock).
  void foreignLock(const std::string& path, int64_t start, int64_t length, bool write_lock);
  void clearForeignLocks() { foreign_locks_.clear(); }

  // A disk with this many bytes of room for all files together: a write that would need more
  // writes what still fits and reports a short write (101), as a full disk does. Negative: no
  // limit.
  void setDiskSpace(int64_t bytes) { disk_space_ = bytes; }
  int64_t bytesUsed() const;
  // A file-size limit (ulimit -f) of this many bytes: a write that would reach past it writes
  // what fits below it and reports a short write (101), as the real machine does with SIGXFSZ
  // ignored. Negative: no limit.
  void setFileSizeLimit(int64_t bytes) { file_size_limit_ = bytes; }

  // Fault injection: the n-th I/O call from now (1 = the next) fails with code and transfers
  // nothing; with short_transfer a read or write moves half its bytes and reports 100 or 101.
  void failCall(int n, DosError code, bool short_transfer = false);
  int calls() const { return calls_; }
  int openHandles() const { return static_cast<int>(handles_.size()); }
  // Own locks granted through lock(), as "start+length:type" strings, in order.
  const std::vector<std::string>& lockLog() const { return lock_log_; }

 private:
  struct Node {
    bool directory = false;
    bool read_only = false;
    std::vector<uint8_t> data;
  };
  struct OpenFile {
    std::string key;
    std::string name;
    int64_t position = 0;
    uint8_t mode = 0;
  };
  struct ForeignLock {
    std::string key;
    int64_t start, length;
    bool write_lock;
  };

  static std::string clean(std::string_view path);
  static std::string parentOf(const std::string& key);
  std::optional<std::string> resolve(std::string_view path) const;
  bool parentExists(const std::string& key) const;
  bool lockedAgainst(const std::string& key, int64_t start, int64_t length, bool writing) const;
  // Counts one call; returns the injected fault for it, if any.
  std::optional<DosError> fault(bool& short_transfer);

  std::map<std::string, Node> nodes_;
  std::map<Handle, OpenFile> handles_;
  Handle next_handle_ = 5;
  std::vector<ForeignLock> foreign_locks_;
  int calls_ = 0;
  struct Fault {
    int at_call;
    DosError code;
    bool short_transfer;
  };
  std::vector<Fault> faults_;
  std::vector<std::string> lock_log_;
  int64_t disk_space_ = -1;
  int64_t file_size_limit_ = -1;
};

}  // namespace platform::sim
