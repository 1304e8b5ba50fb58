#pragma once
// Record locks of another process, as another node or another program of the BBS holds them:
// a forked child (no program started) with its own open file description takes the lock and
// keeps it until it is released.

#include <cstdint>
#include <memory>
#include <string>

namespace hue_test_support {

class Process;

// Classic POSIX record locks (F_SETLK) or open-file-description locks (F_OFD_SETLK).
enum class LockKind { kClassic, kOpenFileDescription };
enum class LockMode { kRead, kWrite };

class ForeignLock {
 public:
  // Takes the lock on bytes start.. of path (length 0: to the end of any file) in another
  // process, and returns once it is held or refused (see held()).
  ForeignLock(const std::string& path, LockKind kind, LockMode mode, int64_t start, int64_t length);
  // Released when it goes.
  ~ForeignLock();
  ForeignLock(const ForeignLock&) = delete;
  ForeignLock& operator=(const ForeignLock&) = delete;

  bool held() const { return held_; }
  // The other process lets go of the lock and ends; returns once it has.
  void release();

 private:
  std::unique_ptr<Process> holder_;
  bool held_ = false;
};

// Whether another process would be granted an open-file-description lock of bytes start..
// (length 0: to the end) of path now; it tries once and lets go at once.
bool foreignLockWouldBeGranted(const std::string& path, LockMode mode, int64_t start,
                               int64_t length);

}  // namespace hue_test_support
