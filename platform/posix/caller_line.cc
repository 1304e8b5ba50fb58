#include "platform/posix/caller_line.h"

#include <linux/sockios.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

#include "platform/posix/posix_clock.h"

namespace platform::posix {

namespace {

bool isSocket(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

bool isTcp(int fd) {
  int domain = 0, type = 0;
  socklen_t len = sizeof domain;
  if (::getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &domain, &len) != 0) return false;
  len = sizeof type;
  if (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &len) != 0) return false;
  return (domain == AF_INET || domain == AF_INET6) && type == SOCK_STREAM;
}

}  // namespace

// The screen is where output goes: a program whose input is a terminal but whose output is a
// pipe (a sysop's HUELOAD into a log) writes lines, not screens.
CallerLine::CallerLine(int in_fd, int out_fd, const volatile sig_atomic_t* give_up)
    : in_fd_(in_fd), out_fd_(out_fd), give_up_(give_up) {
  if (::isatty(out_fd_)) {
    kind_ = Kind::kTerminal;
  } else if (isSocket(out_fd_)) {
    kind_ = isSocket(in_fd_) && isTcp(in_fd_) ? Kind::kTelnet : Kind::kSocket;
  }
  answers_come_ = screen() && (::isatty(in_fd_) || isSocket(in_fd_));
  if (kind_ != Kind::kTelnet) return;
  telnet_ = std::make_unique<Telnet>();
  if (!telnet_->ok()) {
    telnet_.reset();
    kind_ = Kind::kSocket;
    return;
  }
  queue(telnet_->takeOutput());
  sendQueued();
}

bool CallerLine::takeWindowSize(int& rows, int& columns) {
  if (!telnet_) return false;
  auto sizes = telnet_->takeWindowSizes();
  if (sizes.empty()) return false;
  rows = sizes.back().first;
  columns = sizes.back().second;
  return true;
}

CallerLine::ReadResult CallerLine::read(std::string& data) {
  uint8_t buffer[512];
  ssize_t n = ::read(in_fd_, buffer, sizeof buffer);
  if (n > 0) {
    if (telnet_) {
      size_t room = kMaxQueued > queued() ? kMaxQueued - queued() : 0;
      telnet_->receive(buffer, static_cast<size_t>(n), data, room);
      queue(telnet_->takeOutput());
      sendQueued();  // the answers to what the client negotiated
    } else {
      data.append(reinterpret_cast<const char*>(buffer), static_cast<size_t>(n));
    }
    return ReadResult::kData;
  }
  if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) {
    return ReadResult::kNothing;
  }
  return ReadResult::kEnded;
}

void CallerLine::queue(std::string_view bytes) {
  if (queue_sent_ == queue_.size()) {
    queue_.clear();
    queue_sent_ = 0;
  }
  queue_.append(bytes);
}

bool CallerLine::send(std::string_view bytes) {
  if (broken_) return false;
  if (!socket()) return writeBlocking(bytes);
  if (telnet_) {
    telnet_->send(bytes);
    queue(telnet_->takeOutput());
  } else {
    queue(bytes);
  }
  return sendQueued();
}

bool CallerLine::sendQueued(int wait_ms) {
  int64_t deadline = monotonicMs() + wait_ms;
  while (!broken_ && queued() > 0) {
    ssize_t n = ::send(out_fd_, queue_.data() + queue_sent_, queued(), MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n > 0) {
      queue_sent_ += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      int64_t left = deadline - monotonicMs();
      if (left <= 0) break;
      struct pollfd p {
        out_fd_, POLLOUT, 0
      };
      if (::poll(&p, 1, static_cast<int>(left)) < 0 && errno != EINTR) broken_ = true;
      continue;
    }
    broken_ = true;  // reset, closed: the caller has gone
  }
  if (queued() == 0) {
    queue_.clear();
    queue_sent_ = 0;
  }
  return !broken_;
}

bool CallerLine::waitTaken(int wait_ms) {
  int64_t deadline = monotonicMs() + wait_ms;
  sendQueued(wait_ms);
  // The socket's own buffer, then the caller's side: looked at every few milliseconds, since
  // nothing tells when a peer has read.
  constexpr int kLookMs = 10;
  while (!broken_ && socket() && unsent() > 0 && !givingUp()) {
    int64_t left = deadline - monotonicMs();
    if (left <= 0) break;
    ::poll(nullptr, 0, static_cast<int>(left < kLookMs ? left : kLookMs));
  }
  return !broken_;
}

bool CallerLine::writeBlocking(std::string_view bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(out_fd_, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    // A write that blocks until the program is told to stop: the line takes nothing.
    if (n < 0 && errno == EINTR && !givingUp()) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      struct pollfd p {
        out_fd_, POLLOUT, 0
      };
      if (::poll(&p, 1, 1000) > 0) continue;
    }
    broken_ = true;  // the caller's line is gone; the key wait will notice
    return false;
  }
  return true;
}

size_t CallerLine::unsent() const {
  if (!socket()) return 0;
  int pending = 0;
  if (::ioctl(out_fd_, SIOCOUTQ, &pending) != 0 || pending < 0) pending = 0;
  return static_cast<size_t>(pending) + queued();
}

}  // namespace platform::posix
