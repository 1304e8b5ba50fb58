#include "platform/posix/caller_line.h"

#include <fcntl.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <string>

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

// Opens the file of fd anew for writing, non-blocking: a description of the door's own, whose
// flags nobody else sees. -1 when that cannot be done, or when it is not the same file.
int openOwnDescription(int fd) {
  struct stat shared {
  }, own{};
  if (::fstat(fd, &shared) != 0) return -1;
  std::string path = "/proc/self/fd/" + std::to_string(fd);
  int own_fd = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (own_fd < 0) return -1;
  if (::fstat(own_fd, &own) != 0 || own.st_dev != shared.st_dev || own.st_ino != shared.st_ino ||
      own.st_rdev != shared.st_rdev) {
    ::close(own_fd);
    return -1;
  }
  return own_fd;
}

void onWriteTimer(int) {}

}  // namespace

int CallerLine::timerSignal() {
  return SIGRTMIN + 1;
}

// The screen is where output goes: a program whose input is a terminal but whose output is a
// pipe (a sysop's HUELOAD into a log) writes lines, not screens.
CallerLine::CallerLine(int in_fd, int out_fd, const volatile sig_atomic_t* give_up,
                       bool own_description)
    : in_fd_(in_fd), out_fd_(out_fd), give_up_(give_up), write_fd_(out_fd) {
  if (::isatty(out_fd_)) {
    kind_ = Kind::kTerminal;
  } else if (isSocket(out_fd_)) {
    kind_ = isSocket(in_fd_) && isTcp(in_fd_) ? Kind::kTelnet : Kind::kSocket;
  }
  answers_come_ = screen() && (::isatty(in_fd_) || isSocket(in_fd_));
  chooseWrites(own_description);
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

// A socket is written with send() that never waits; a file never waits for a reader. A
// terminal, a pipe or another device may wait for ever: it gets a description of the door's
// own, or else the timer that cuts each write short.
void CallerLine::chooseWrites(bool own_description) {
  struct stat st {};
  if (socket()) {
    writes_ = Writes::kSocket;
    return;
  }
  if (::fstat(out_fd_, &st) != 0 || !(S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode))) {
    writes_ = Writes::kPlain;
    return;
  }
  if (own_description && (own_fd_ = openOwnDescription(out_fd_)) >= 0) {
    writes_ = Writes::kOwn;
    write_fd_ = own_fd_;
    return;
  }
  // No SA_RESTART: the signal ends a write that waits, with what it wrote so far.
  struct sigaction action {};
  action.sa_handler = onWriteTimer;
  sigemptyset(&action.sa_mask);
  // The signal goes to the thread that writes (the door has no other).
  struct sigevent event {};
  event.sigev_notify = SIGEV_THREAD_ID;
  event.sigev_signo = timerSignal();
  event._sigev_un._tid = ::gettid();
  if (::sigaction(timerSignal(), &action, &timer_old_action_) != 0) return;
  if (::timer_create(CLOCK_MONOTONIC, &event, &timer_) != 0) {
    ::sigaction(timerSignal(), &timer_old_action_, nullptr);
    return;  // the writes wait as long as the line does, but for the stop signals
  }
  writes_ = Writes::kTimed;
}

CallerLine::~CallerLine() {
  if (own_fd_ >= 0) ::close(own_fd_);
  if (writes_ == Writes::kTimed) {
    ::timer_delete(timer_);
    ::sigaction(timerSignal(), &timer_old_action_, nullptr);
  }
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
  uint8_t buffer[kReadBytes];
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
    taken_at_ms_ = monotonicMs();  // the bound runs from here
  }
  queue_.append(bytes);
}

void CallerLine::dropQueued() {
  queue_.clear();
  queue_sent_ = 0;
}

bool CallerLine::send(std::string_view bytes) {
  if (broken_) return false;
  if (telnet_) {
    telnet_->send(bytes);
    queue(telnet_->takeOutput());
  } else {
    queue(bytes);
  }
  return sendQueued();
}

// One write of what the line takes now: the count, or -1 with errno (EAGAIN: nothing now).
ssize_t CallerLine::writeSome(const char* bytes, size_t n) {
  switch (writes_) {
    case Writes::kSocket:
      return ::send(out_fd_, bytes, n, MSG_DONTWAIT | MSG_NOSIGNAL);
    case Writes::kOwn:
    case Writes::kPlain:
      return ::write(write_fd_, bytes, n);
    case Writes::kTimed:
      break;
  }
  // Again and again while the write waits: a signal that came just before it began is no end.
  constexpr long kSliceNs = kTimedSliceMs * 1'000'000L;
  struct itimerspec on {
    {0, kSliceNs}, { 0, kSliceNs }
  }, off{};
  ::timer_settime(timer_, 0, &on, nullptr);
  ssize_t written = ::write(out_fd_, bytes, n);
  int saved_errno = errno;
  ::timer_settime(timer_, 0, &off, nullptr);
  if (written < 0 && saved_errno == EINTR) saved_errno = EAGAIN;  // the slice ended: nothing
  errno = saved_errno;
  return written;
}

// Waits until the line may take more, the deadline or a stop request, whichever is first;
// false when the wait cannot be made.
bool CallerLine::waitWritable(int64_t deadline_ms) {
  int64_t left = deadline_ms - monotonicMs();
  if (left <= 0 || givingUp()) return true;
  struct pollfd p {
    write_fd_, POLLOUT, 0
  };
  int wait_ms = static_cast<int>(left < kStopLookMs ? left : kStopLookMs);
  return ::poll(&p, 1, wait_ms) >= 0 || errno == EINTR;
}

bool CallerLine::sendQueued(int wait_ms) {
  int64_t deadline = monotonicMs() + wait_ms;
  while (!broken_ && queued() > 0) {
    ssize_t n = writeSome(queue_.data() + queue_sent_, queued());
    if (n > 0) {
      queue_sent_ += static_cast<size_t>(n);
      taken_at_ms_ = monotonicMs();
      // A write that may wait (cut short, or to a file) is not begun again once told to stop.
      if (givingUp() && (writes_ == Writes::kTimed || writes_ == Writes::kPlain)) break;
      continue;
    }
    if (n < 0 && errno == EINTR && !givingUp()) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
      broken_ = true;  // reset, closed, hung up: the caller has gone
      break;
    }
    int64_t now = monotonicMs();
    if (now - taken_at_ms_ >= kWriteBoundMs) {
      broken_ = true;  // the line took nothing for its whole bound
      break;
    }
    if (now >= deadline || givingUp()) break;
    if (!waitWritable(std::min(deadline, taken_at_ms_ + kWriteBoundMs))) broken_ = true;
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
  size_t least = unsent();
  int64_t taken_at = monotonicMs();
  while (!broken_ && socket() && unsent() > 0 && !givingUp()) {
    int64_t now = monotonicMs();
    if (size_t left_unsent = unsent(); left_unsent < least) {
      least = left_unsent;
      taken_at = now;
    } else if (now - taken_at >= kWriteBoundMs) {
      broken_ = true;  // the caller's side took nothing for the whole bound
      break;
    }
    int64_t left = deadline - now;
    if (left <= 0) break;
    ::poll(nullptr, 0, static_cast<int>(left < kLookMs ? left : kLookMs));
  }
  return !broken_;
}

size_t CallerLine::unsent() const {
  if (!socket()) return queued();
  int pending = 0;
  if (::ioctl(out_fd_, SIOCOUTQ, &pending) != 0 || pending < 0) pending = 0;
  return static_cast<size_t>(pending) + queued();
}

}  // namespace platform::posix
