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
#include <ctime>

// libtelnet's header uses size_t without including its definition.
#include <libtelnet.h>

namespace platform::posix {

namespace {

constexpr uint8_t kIac = 255;
constexpr uint8_t kSb = 250;
constexpr uint8_t kSe = 240;
constexpr uint8_t kWill = 251, kDont = 254;

// The options the door uses: it echoes (so the client does not), it suppresses go-ahead both
// ways, it takes 8-bit binary when offered, and it wants the client's window size. Every
// other option is refused, and libtelnet's RFC 1143 negotiation never answers an answer.
const telnet_telopt_t kTelnetOptions[] = {
    {TELNET_TELOPT_ECHO, TELNET_WILL, TELNET_DONT},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_NAWS, TELNET_WONT, TELNET_DO},
    {-1, 0, 0},
};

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

int64_t monotonicMs() {
  struct timespec ts;
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
}

}  // namespace

CallerLine::CallerLine(int in_fd, int out_fd) : in_fd_(in_fd), out_fd_(out_fd) {
  if (::isatty(in_fd_) || ::isatty(out_fd_)) {
    kind_ = Kind::kTerminal;
  } else if (isSocket(out_fd_)) {
    kind_ = isSocket(in_fd_) && isTcp(in_fd_) ? Kind::kTelnet : Kind::kSocket;
  }
  if (kind_ != Kind::kTelnet) return;
  telnet_ = telnet_init(kTelnetOptions, onTelnetEvent, 0, this);
  if (telnet_ == nullptr) {
    kind_ = Kind::kSocket;
    return;
  }
  telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_ECHO);
  telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_SGA);
  telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_NAWS);
  naws_pending_ = true;
  sendQueued();
}

CallerLine::~CallerLine() {
  if (telnet_ != nullptr) telnet_free(telnet_);
}

void CallerLine::onTelnetEvent(telnet_t*, telnet_event_t* event, void* self) {
  static_cast<CallerLine*>(self)->telnetEvent(*event);
}

void CallerLine::telnetEvent(telnet_event_t& event) {
  switch (event.type) {
    case TELNET_EV_DATA:
      if (telnet_data_ != nullptr) telnet_data_->append(event.data.buffer, event.data.size);
      return;
    case TELNET_EV_SEND:
      // The program's own output always goes; answers to the client's negotiation are dropped
      // when a peer that reads nothing has let too much pile up.
      if (sending_data_ || queued() + event.data.size <= kMaxQueued) {
        queue({event.data.buffer, event.data.size});
      }
      return;
    case TELNET_EV_WONT:
      if (event.neg.telopt == TELNET_TELOPT_NAWS) naws_pending_ = false;
      return;
    case TELNET_EV_SUBNEGOTIATION:
      if (event.sub.telopt == TELNET_TELOPT_NAWS && event.sub.size == 4) {
        const auto* b = reinterpret_cast<const uint8_t*>(event.sub.buffer);
        int columns = b[0] << 8 | b[1];
        int rows = b[2] << 8 | b[3];
        naws_pending_ = false;
        if (on_window_size) on_window_size(rows, columns);
      }
      return;
    default:
      return;  // other commands (NOP, AYT, GA, ...) and warnings change nothing
  }
}

// Passes the bytes to libtelnet, except the part of a subnegotiation beyond
// kMaxSubnegotiation: its end (IAC SE) is still seen, so the input after it is read as usual.
void CallerLine::receiveTelnet(const uint8_t* bytes, size_t n, std::string& data) {
  std::string pass;
  pass.reserve(n);
  auto afterIac = [&](uint8_t b) {
    if (b == kSb) {
      scan_ = Scan::kSb;
      sb_length_ = 0;
    } else if (b >= kWill && b <= kDont) {
      scan_ = Scan::kOption;
    } else {
      scan_ = Scan::kData;  // IAC IAC (a data byte 255) or a command of two bytes
    }
  };
  for (size_t i = 0; i < n; ++i) {
    uint8_t b = bytes[i];
    switch (scan_) {
      case Scan::kData:
        if (b == kIac) scan_ = Scan::kIac;
        pass.push_back(static_cast<char>(b));
        break;
      case Scan::kIac:
        afterIac(b);
        pass.push_back(static_cast<char>(b));
        break;
      case Scan::kOption:
        scan_ = Scan::kData;
        pass.push_back(static_cast<char>(b));
        break;
      case Scan::kSb:
        if (b == kIac) {
          scan_ = Scan::kSbIac;  // passed on with the byte after it
        } else if (++sb_length_ <= kMaxSubnegotiation) {
          pass.push_back(static_cast<char>(b));
        }
        break;
      case Scan::kSbIac:
        if (b == kIac) {
          scan_ = Scan::kSb;
          if (++sb_length_ <= kMaxSubnegotiation) pass.append({static_cast<char>(kIac), '\xff'});
        } else if (b == kSe) {
          scan_ = Scan::kData;
          pass.append({static_cast<char>(kIac), static_cast<char>(kSe)});
        } else {
          // libtelnet ends the subnegotiation there and reads IAC and the byte as a command.
          pass.push_back(static_cast<char>(kIac));
          pass.push_back(static_cast<char>(b));
          afterIac(b);
        }
        break;
    }
  }
  telnet_data_ = &data;
  telnet_recv(telnet_, pass.data(), pass.size());
  telnet_data_ = nullptr;
}

CallerLine::ReadResult CallerLine::read(std::string& data) {
  uint8_t buffer[512];
  ssize_t n = ::read(in_fd_, buffer, sizeof buffer);
  if (n > 0) {
    if (telnet_ != nullptr) {
      receiveTelnet(buffer, static_cast<size_t>(n), data);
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
  if (telnet_ != nullptr) {
    sending_data_ = true;
    telnet_send(telnet_, bytes.data(), bytes.size());  // comes back as SEND events, 255 doubled
    sending_data_ = false;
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

bool CallerLine::writeBlocking(std::string_view bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(out_fd_, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    // A write that blocks until the program is told to stop: the line takes nothing.
    if (n < 0 && errno == EINTR && !(give_up && give_up())) continue;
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
