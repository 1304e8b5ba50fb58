#pragma once
// A program whose standard input and output are a socket, with a caller at the other end: a
// Unix stream socket (a plain byte line) or TCP over loopback (where the caller is a telnet
// client), read no faster than a given line speed into a real terminal emulator (libvterm)
// that answers the program's questions, with keys sent at given times. The telnet client here
// is written apart from the program's own telnet code, so that it can witness it.

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace hue_test_support {

class SocketCaller {
 public:
  enum class Line { kUnix, kTcp };
  using Clock = std::chrono::steady_clock;

  struct Options {
    Line line = Line::kUnix;
    double bytes_per_second = 0;  // 0: as fast as it comes
    int rows = 25, cols = 80;     // the emulator, and the telnet window-size report
    bool answer_window_size = true;
    bool utf8 = true;        // the emulator reads UTF-8, else one byte a character
    int receive_buffer = 0;  // SO_RCVBUF of the caller's end (TCP), 0: the system's
    std::string program;
    std::vector<std::string> argv;           // argv[0] included
    std::map<std::string, std::string> env;  // set in the child
    std::vector<std::string> unset_env;
  };

  explicit SocketCaller(const Options& o) : o_(o) {
    vt_ = vterm_new(o.rows, o.cols);
    vterm_set_utf8(vt_, o.utf8 ? 1 : 0);
    screen_ = vterm_obtain_screen(vt_);
    vterm_screen_reset(screen_, 1);
    vterm_output_set_callback(
        vt_,
        [](const char* bytes, size_t len, void* self) {
          static_cast<SocketCaller*>(self)->sendRaw(std::string(bytes, len), true);
        },
        this);
  }
  ~SocketCaller() {
    if (pid_ > 0 && !reaped_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (fd_ >= 0) ::close(fd_);
    vterm_free(vt_);
  }
  SocketCaller(const SocketCaller&) = delete;
  SocketCaller& operator=(const SocketCaller&) = delete;

  bool start() {
    ::signal(SIGPIPE, SIG_IGN);
    int door_end = -1;
    if (o_.line == Line::kUnix) {
      int pair[2];
      if (::socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) return false;
      fd_ = pair[0];
      door_end = pair[1];
    } else {
      int listener = ::socket(AF_INET, SOCK_STREAM, 0);
      struct sockaddr_in addr {};
      addr.sin_family = AF_INET;
      addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      socklen_t len = sizeof addr;
      if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
          ::listen(listener, 1) != 0 ||
          ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        return false;
      }
      fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
      if (o_.receive_buffer > 0) {
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &o_.receive_buffer, sizeof o_.receive_buffer);
      }
      if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return false;
      door_end = ::accept(listener, nullptr, nullptr);
      ::close(listener);
      if (door_end < 0) return false;
    }
    started_ = Clock::now();
    pid_ = ::fork();
    if (pid_ < 0) return false;
    if (pid_ == 0) {
      ::dup2(door_end, 0);
      ::dup2(door_end, 1);
      int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 2);
      ::close(fd_);
      for (const auto& name : o_.unset_env) ::unsetenv(name.c_str());
      for (const auto& [k, v] : o_.env) ::setenv(k.c_str(), v.c_str(), 1);
      std::vector<char*> args;
      for (const auto& a : o_.argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      ::execv(o_.program.c_str(), args.data());
      ::_exit(127);
    }
    ::close(door_end);
    ::fcntl(fd_, F_SETFL, O_NONBLOCK);
    last_refill_ = Clock::now();
    return true;
  }

  // Keys (or any bytes) the caller sends, ms after now.
  void schedule(int after_ms, const std::string& bytes) {
    keys_.push_back({Clock::now() + std::chrono::milliseconds(after_ms), bytes});
    std::stable_sort(keys_.begin(), keys_.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
  }
  // Sends data bytes to the program (on telnet with 255 doubled).
  void send(const std::string& bytes) {
    std::string out;
    for (char c : bytes) {
      out.push_back(c);
      if (o_.line == Line::kTcp && static_cast<uint8_t>(c) == 255) out.push_back(c);
    }
    sendRaw(out, false);
  }
  // Sends bytes as they are (telnet commands too).
  void sendRaw(const std::string& bytes, bool from_terminal) {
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

  // Reads at the line's speed and sends the scheduled keys until done() holds, the program's
  // side closed, or timeout_ms passed; done() is asked once more then.
  bool runUntil(const std::function<bool()>& done, int timeout_ms = 20'000) {
    auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!done()) {
      if (Clock::now() > deadline || !step()) return done();
    }
    return true;
  }
  void runFor(int ms) {
    auto until = Clock::now() + std::chrono::milliseconds(ms);
    runUntil([&] { return Clock::now() >= until; }, ms + 1000);
  }
  // The line's speed from now on (0: as fast as it comes).
  void setBytesPerSecond(double rate) {
    o_.bytes_per_second = rate;
    allowance_ = 0;
    last_refill_ = Clock::now();
  }
  // Stops reading for a while (a caller whose terminal froze), still sending keys.
  void pauseReading(bool yes) { paused_ = yes; }

  // The program's exit status, after reading what is left (unless reading is paused).
  int finish(int timeout_ms = 20'000) {
    int status = 0;
    bool exited = false;
    auto reap = [&] {
      if (!exited && ::waitpid(pid_, &status, WNOHANG) == pid_) exited = true;
      return exited;
    };
    auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    bool open = true;
    while (!reap() && Clock::now() < deadline) {
      if (!open || !(open = step())) ::usleep(5000);  // the line closed: only the end to come
    }
    if (!paused_ && open) runUntil([] { return false; }, 5000);  // to the end of the line
    if (!exited) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
    }
    reaped_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
  }
  // The caller's end goes away: closed, or reset (TCP).
  void hangUp(bool reset = false) {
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

  pid_t pid() const { return pid_; }
  // Every byte received, as it came on the wire, and the data after the telnet commands.
  const std::string& wire() const { return wire_; }
  const std::string& data() const { return data_; }
  // The telnet commands the program sent (each IAC command as its bytes), in order.
  const std::vector<std::string>& commands() const { return commands_; }
  // When the last byte so far arrived.
  Clock::time_point lastByteAt() const { return last_byte_at_; }
  Clock::time_point startedAt() const { return started_; }

  VTermScreenCell cell(int row, int col) const {  // from 1
    VTermScreenCell c;
    vterm_screen_get_cell(screen_, VTermPos{row - 1, col - 1}, &c);
    return c;
  }
  std::string row(int r) const {  // ASCII, other characters as '?'
    std::string out;
    for (int col = 1; col <= o_.cols; ++col) {
      uint32_t ch = cell(r, col).chars[0];
      out.push_back(ch == 0 ? ' ' : (ch >= 32 && ch < 127) ? static_cast<char>(ch) : '?');
    }
    return out;
  }
  bool shows(int r, const std::string& text) const {
    return row(r).find(text) != std::string::npos;
  }

 private:
  // One round: the keys that are due, then what the line's speed allows.
  bool step() {
    while (!keys_.empty() && keys_.front().first <= Clock::now()) {
      send(keys_.front().second);
      keys_.erase(keys_.begin());
    }
    if (fd_ < 0) return false;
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
      fd_, POLLIN, 0
    };
    int wait_ms = o_.bytes_per_second > 0 ? 10 : 20;
    if (!keys_.empty()) {
      auto until = std::chrono::duration_cast<std::chrono::milliseconds>(keys_.front().first - now);
      wait_ms = std::clamp(static_cast<int>(until.count()), 0, wait_ms);
    }
    if (::poll(&p, 1, wait_ms) <= 0) return true;
    char buffer[4096];
    ssize_t n = ::recv(fd_, buffer, std::min(budget, sizeof buffer), 0);
    if (n == 0) return false;
    if (n < 0) return errno == EAGAIN || errno == EINTR;
    if (o_.bytes_per_second > 0) allowance_ -= static_cast<double>(n);
    last_byte_at_ = Clock::now();
    wire_.append(buffer, static_cast<size_t>(n));
    std::string text = o_.line == Line::kTcp ? telnet(buffer, static_cast<size_t>(n))
                                             : std::string(buffer, static_cast<size_t>(n));
    data_ += text;
    vterm_input_write(vt_, text.data(), text.size());
    return true;
  }

  // The telnet client: the program's commands are taken out; its requests are answered once
  // per change: DO NAWS with WILL NAWS and the window size, other requests refused.
  std::string telnet(const char* bytes, size_t n) {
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
  void answer(uint8_t verb, uint8_t option) {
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

 public:
  // IAC SB NAWS with the size, IAC SE (a byte 255 in it doubled).
  static std::string windowSize(int rows, int cols) {
    std::string sb = {'\xff', '\xfa', '\x1f'};
    for (int v : {cols >> 8, cols & 255, rows >> 8, rows & 255}) {
      sb.push_back(static_cast<char>(v));
      if (v == 255) sb.push_back(static_cast<char>(v));
    }
    sb += "\xff\xf0";
    return sb;
  }

 private:
  Options o_;
  VTerm* vt_ = nullptr;
  VTermScreen* screen_ = nullptr;
  int fd_ = -1;
  pid_t pid_ = -1;
  bool reaped_ = false;
  bool paused_ = false;
  bool naws_on_ = false;
  double allowance_ = 0;
  Clock::time_point last_refill_, started_, last_byte_at_;
  std::vector<std::pair<Clock::time_point, std::string>> keys_;
  std::string wire_, data_, command_;
  std::vector<std::string> commands_;
};

}  // namespace hue_test_support
