#include "tests/support/socket_caller.h"

#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

namespace hue_test_support {

SocketCaller::SocketCaller(const Options& o) : o_(o), screen_(o.rows, o.cols, o.utf8) {
  screen_.onAnswer([this](std::string_view bytes) { sendRaw(std::string(bytes), true); });
}

SocketCaller::~SocketCaller() {
  process_.reset();
  if (fd_ >= 0) ::close(fd_);
}

bool SocketCaller::start() {
  ::signal(SIGPIPE, SIG_IGN);
  if (o_.connect_port > 0) return connect(o_.connect_port);
  int door_end = -1;
  if (o_.line == Line::kUnix) {
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return false;
    fd_ = pair[0];
    door_end = pair[1];
  } else {
    int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    struct sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
        ::listen(listener, 1) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      return false;
    }
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (o_.receive_buffer > 0) {
      ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &o_.receive_buffer, sizeof o_.receive_buffer);
    }
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return false;
    door_end = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    ::close(listener);
    if (door_end < 0) return false;
  }
  started_ = Clock::now();
  Launch l = o_.launch;
  l.in = Stream::descriptor(door_end);
  l.out = Stream::descriptor(door_end);
  l.err = Stream::null();
  process_ = std::make_unique<Process>(l);
  ::close(door_end);
  ::fcntl(fd_, F_SETFL, O_NONBLOCK);
  last_refill_ = Clock::now();
  return true;
}

bool SocketCaller::connect(int port) {
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  struct sockaddr_in addr {};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  while (Clock::now() < deadline) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return false;
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
      started_ = last_refill_ = Clock::now();
      ::fcntl(fd_, F_SETFL, O_NONBLOCK);
      return true;
    }
    ::close(fd_);
    fd_ = -1;
    ::poll(nullptr, 0, 20);  // the listener is not up yet
  }
  return false;
}

void SocketCaller::schedule(int after_ms, const std::string& bytes) {
  keys_.push_back({Clock::now() + std::chrono::milliseconds(after_ms), bytes});
  std::stable_sort(keys_.begin(), keys_.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
}

void SocketCaller::send(const std::string& bytes) {
  std::string out;
  for (char c : bytes) {
    out.push_back(c);
    if (o_.line == Line::kTcp && static_cast<uint8_t>(c) == 255) out.push_back(c);
  }
  sendRaw(out, false);
}

void SocketCaller::sendRaw(const std::string& bytes, bool from_terminal) {
  std::string out = bytes;
  if (from_terminal && o_.line == Line::kTcp) {
    out.clear();
    for (char c : bytes) {
      out.push_back(c);
      if (static_cast<uint8_t>(c) == 255) out.push_back(c);
    }
  }
  size_t done = 0;
  while (done < out.size() && fd_ >= 0) {
    ssize_t n = ::send(fd_, out.data() + done, out.size() - done, MSG_NOSIGNAL);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && errno == EAGAIN) {
      struct pollfd p {
        fd_, POLLOUT, 0
      };
      ::poll(&p, 1, 100);
    } else {
      return;
    }
  }
}

void SocketCaller::flood(const std::string& pattern, size_t total_bytes) {
  flood_.clear();
  while (!pattern.empty() && flood_.size() < 64 * 1024) flood_ += pattern;
  flood_at_ = 0;
  flood_left_ = pattern.empty() ? 0 : total_bytes;
  flood_sent_ = 0;
  flood_heard_at_ = Clock::now();
  flood_silence_ = {};
}

void SocketCaller::stopFlood() {
  if (!flooding()) return;
  flood_silence_ = std::max(flood_silence_, Clock::now() - flood_heard_at_);
  flood_left_ = 0;
}

double SocketCaller::floodLongestSilence() const {
  Clock::duration longest = flood_silence_;
  if (flooding()) longest = std::max(longest, Clock::now() - flood_heard_at_);
  return std::chrono::duration<double>(longest).count();
}

// As much of the flood as the line takes now, at most a chunk (so that reading goes on); the
// chunk is whole patterns, so the pattern goes on where it stopped.
void SocketCaller::sendFlood() {
  for (size_t budget = flood_.size(); flooding() && fd_ >= 0 && budget > 0;) {
    size_t n = std::min({flood_left_, flood_.size() - flood_at_, budget});
    ssize_t sent = ::send(fd_, flood_.data() + flood_at_, n, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (sent <= 0) return;
    flood_sent_ += static_cast<size_t>(sent);
    budget -= static_cast<size_t>(sent);
    flood_at_ = (flood_at_ + static_cast<size_t>(sent)) % flood_.size();
    if (static_cast<size_t>(sent) < flood_left_) {
      flood_left_ -= static_cast<size_t>(sent);
    } else {
      stopFlood();  // the last of it went
    }
  }
}

bool SocketCaller::runUntil(const std::function<bool()>& done, int timeout_ms) {
  auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!done()) {
    if (Clock::now() > deadline || !step()) return done();
  }
  return true;
}

void SocketCaller::runFor(int ms) {
  auto until = Clock::now() + std::chrono::milliseconds(ms);
  runUntil([&] { return Clock::now() >= until; }, ms + 1000);
}

void SocketCaller::setBytesPerSecond(double rate) {
  o_.bytes_per_second = rate;
  allowance_ = 0;
  last_refill_ = Clock::now();
}

int SocketCaller::finish(int timeout_ms) {
  if (!process_) return -1;
  auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  bool open = true;
  while (!process_->exited() && Clock::now() < deadline) {
    if (!open || !(open = step())) ::usleep(5000);  // the line closed: only the end to come
  }
  if (!paused_ && open) runUntil([] { return false; }, 5000);  // to the end of the line
  return process_->reap(0);
}

void SocketCaller::hangUp(bool reset) {
  if (fd_ < 0) return;
  if (reset) {
    struct linger l {
      1, 0
    };
    ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &l, sizeof l);
  }
  ::close(fd_);
  fd_ = -1;
}

// One round: the keys that are due, then what the line's speed allows.
bool SocketCaller::step() {
  while (!keys_.empty() && keys_.front().first <= Clock::now()) {
    send(keys_.front().second);
    keys_.erase(keys_.begin());
  }
  if (fd_ < 0) return false;
  sendFlood();
  auto now = Clock::now();
  if (o_.bytes_per_second > 0) {
    double dt = std::chrono::duration<double>(now - last_refill_).count();
    last_refill_ = now;
    allowance_ = std::min(allowance_ + dt * o_.bytes_per_second, o_.bytes_per_second / 10 + 1);
  }
  size_t budget = o_.bytes_per_second > 0 ? static_cast<size_t>(allowance_) : 4096;
  if (paused_) budget = 0;
  if (budget == 0) {
    ::usleep(5000);
    return true;
  }
  struct pollfd p {
    fd_, static_cast<short>(POLLIN | (flooding() ? POLLOUT : 0)), 0
  };
  int wait_ms = o_.bytes_per_second > 0 ? 10 : 20;
  if (!keys_.empty()) {
    auto until = std::chrono::duration_cast<std::chrono::milliseconds>(keys_.front().first - now);
    wait_ms = std::clamp(static_cast<int>(until.count()), 0, wait_ms);
  }
  if (::poll(&p, 1, wait_ms) <= 0) return true;
  if (p.revents & POLLOUT) sendFlood();
  if (!(p.revents & (POLLIN | POLLHUP | POLLERR))) return true;
  char buffer[4096];
  ssize_t n = ::recv(fd_, buffer, std::min(budget, sizeof buffer), 0);
  if (n == 0) {
    closed_ = true;
    return false;
  }
  if (n < 0) return errno == EAGAIN || errno == EINTR;
  if (o_.bytes_per_second > 0) allowance_ -= static_cast<double>(n);
  last_byte_at_ = Clock::now();
  if (flooding()) {
    flood_silence_ = std::max(flood_silence_, last_byte_at_ - flood_heard_at_);
    flood_heard_at_ = last_byte_at_;
  }
  wire_.append(buffer, static_cast<size_t>(n));
  std::string text = o_.line == Line::kTcp ? telnet(buffer, static_cast<size_t>(n))
                                           : std::string(buffer, static_cast<size_t>(n));
  data_ += text;
  screen_.feed(text);
  return true;
}

// The telnet client: the program's commands are taken out; its requests are answered once
// per change: DO NAWS with WILL NAWS and the window size, other requests refused.
std::string SocketCaller::telnet(const char* bytes, size_t n) {
  std::string text;
  for (size_t i = 0; i < n; ++i) {
    uint8_t b = static_cast<uint8_t>(bytes[i]);
    command_.push_back(static_cast<char>(b));
    if (command_.size() == 1) {
      if (b != 255) {
        text.push_back(static_cast<char>(b));
        command_.clear();
      }
      continue;
    }
    uint8_t second = static_cast<uint8_t>(command_[1]);
    if (second == 255) {  // IAC IAC: a data byte 255
      text.push_back(static_cast<char>(255));
      command_.clear();
      continue;
    }
    if (second >= 251 && second <= 254) {
      if (command_.size() < 3) continue;
      answer(second, static_cast<uint8_t>(command_[2]));
    } else if (second == 250) {
      size_t len = command_.size();
      if (len < 4 || static_cast<uint8_t>(command_[len - 2]) != 255 ||
          static_cast<uint8_t>(command_[len - 1]) != 240) {
        continue;
      }
    }
    commands_.push_back(command_);
    command_.clear();
  }
  return text;
}

void SocketCaller::answer(uint8_t verb, uint8_t option) {
  std::string reply;
  constexpr uint8_t kNaws = 31;
  if (verb == 253 && option == kNaws && o_.answer_window_size) {  // DO NAWS
    if (naws_on_) return;
    naws_on_ = true;
    reply = {'\xff', '\xfb', static_cast<char>(kNaws)};
    reply += windowSize(o_.rows, o_.cols);
  } else if (verb == 253) {  // DO: refused, once per request
    reply = {'\xff', '\xfc', static_cast<char>(option)};
  } else if (verb == 251) {  // WILL: the echo and go-ahead the door offers are taken
    if (option == 1 || option == 3) {
      reply = {'\xff', '\xfd', static_cast<char>(option)};
    } else {
      reply = {'\xff', '\xfe', static_cast<char>(option)};
    }
  }
  if (!reply.empty()) sendRaw(reply, false);
}

std::string SocketCaller::windowSize(int rows, int cols) {
  std::string sb = {'\xff', '\xfa', '\x1f'};
  for (int v : {cols >> 8, cols & 255, rows >> 8, rows & 255}) {
    sb.push_back(static_cast<char>(v));
    if (v == 255) sb.push_back(static_cast<char>(v));
  }
  sb += "\xff\xf0";
  return sb;
}

}  // namespace hue_test_support
