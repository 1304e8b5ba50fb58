#pragma once
// Descriptors 0, 1 and 2 made open before a program opens anything else. A program started
// with one of them closed would get the first file it opens (its configuration, the BBS's
// CONFIG.SL2) as that descriptor: its messages would be written into the file, or its input
// read from it. A closed one is opened on /dev/null instead (0 for reading, 1 and 2 for
// writing), and the program is told which were closed.
//
// Header only, so that the small programs outside the POSIX bundle (the launcher, the host
// builder) use the same few lines without linking the bundle.

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>

namespace platform::posix {

struct StandardDescriptors {
  std::array<bool, 3> was_closed{};  // descriptor 0, 1, 2 was not open at the start
  bool ok = true;                    // false when /dev/null could not be opened for one
};

inline StandardDescriptors ensureStandardDescriptors() {
  StandardDescriptors result;
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    result.was_closed[static_cast<size_t>(fd)] = true;
    int got;
    do {
      got = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
      result.ok = false;
      continue;
    }
    // The lowest free descriptor is this one, as every lower one is open; a dup2 covers the
    // case where it is not.
    if (got != fd) {
      if (::dup2(got, fd) < 0) result.ok = false;
      ::close(got);
    }
  }
  return result;
}

}  // namespace platform::posix
