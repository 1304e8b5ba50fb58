#include "tests/support/pty.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

namespace hue_test_support {

void openPtyPair(int rows, int cols, int& master, int& slave) {
  struct winsize size {};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(cols);
  if (::openpty(&master, &slave, nullptr, nullptr, &size) != 0) {
    throw std::runtime_error(std::string("openpty: ") + std::strerror(errno));
  }
  ::fcntl(master, F_SETFD, FD_CLOEXEC);
  ::fcntl(slave, F_SETFD, FD_CLOEXEC);
}

Pty::Pty(int rows, int cols) {
  openPtyPair(rows, cols, master_, slave_);
  ::tcgetattr(slave_, &cooked_);
}

Pty::~Pty() {
  closeMaster();
  if (slave_ >= 0) ::close(slave_);
}

void Pty::closeMaster() {
  if (master_ >= 0) ::close(master_);
  master_ = -1;
}

std::string Pty::drain(int first_wait_ms) {
  std::string out;
  if (master_ < 0) return out;
  struct pollfd p = {master_, POLLIN, 0};
  int wait_ms = first_wait_ms;
  while (::poll(&p, 1, wait_ms) > 0) {
    char buffer[4096];
    ssize_t n = ::read(master_, buffer, sizeof buffer);
    if (n <= 0) break;
    out.append(buffer, static_cast<size_t>(n));
    wait_ms = 50;
  }
  return out;
}

bool Pty::type(std::string_view bytes) {
  return master_ >= 0 &&
         ::write(master_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
}

struct termios Pty::modes() const {
  struct termios t {};
  ::tcgetattr(slave_, &t);
  return t;
}

struct termios freshTerminalModes() {
  Pty pty;
  return pty.cooked();
}

bool sameTerminalModes(const struct termios& a, const struct termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_lflag == b.c_lflag &&
         a.c_cflag == b.c_cflag && a.c_cc[VMIN] == b.c_cc[VMIN] && a.c_cc[VTIME] == b.c_cc[VTIME];
}

}  // namespace hue_test_support
