#include "tests/support/foreign_lock.h"

#include <fcntl.h>
#include <unistd.h>

#include "tests/support/process.h"

namespace hue_test_support {

namespace {

struct flock lockOf(LockMode mode, int64_t start, int64_t length) {
  struct flock lock {};
  lock.l_type = mode == LockMode::kWrite ? F_WRLCK : F_RDLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = static_cast<off_t>(start);
  lock.l_len = static_cast<off_t>(length);
  return lock;
}

}  // namespace

ForeignLock::ForeignLock(const std::string& path, LockKind kind, LockMode mode, int64_t start,
                         int64_t length) {
  const struct flock lock = lockOf(mode, start, length);
  const int command = kind == LockKind::kOpenFileDescription ? F_OFD_SETLK : F_SETLK;
  Launch l;
  l.err = Stream::inherit();
  // Only system calls in the child: it says 'L' once it holds the lock ('F' when it is
  // refused) and keeps it until its standard input ends.
  l.body = [path_name = path.c_str(), lock, command]() {
    int fd = ::open(path_name, O_RDWR);
    struct flock taken = lock;
    bool ok = fd >= 0 && ::fcntl(fd, command, &taken) == 0;
    char answer = ok ? 'L' : 'F';
    if (::write(1, &answer, 1) != 1) return 3;
    char byte;
    while (::read(0, &byte, 1) > 0) {
    }
    return ok ? 0 : 4;
  };
  holder_ = std::make_unique<Process>(l);
  std::string answer;
  while (answer.empty() && holder_->readSome(answer, 60'000)) {
  }
  held_ = answer == "L";
}

ForeignLock::~ForeignLock() {
  release();
}

void ForeignLock::release() {
  if (!holder_) return;
  holder_->wait();
  holder_.reset();
  held_ = false;
}

bool foreignLockWouldBeGranted(const std::string& path, LockMode mode, int64_t start,
                               int64_t length) {
  const struct flock lock = lockOf(mode, start, length);
  Launch l;
  l.in = Stream::null();
  l.out = Stream::null();
  l.err = Stream::inherit();
  l.body = [path_name = path.c_str(), lock]() {
    int fd = ::open(path_name, O_RDWR);
    struct flock tried = lock;
    return fd >= 0 && ::fcntl(fd, F_OFD_SETLK, &tried) == 0 ? 0 : 1;
  };
  return run(l).code == 0;
}

}  // namespace hue_test_support
