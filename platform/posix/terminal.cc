#include "platform/posix/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace platform::posix {

namespace {

// State the signal handlers need and nothing else; a handler can reach only static storage.
// The tty whose modes were changed and the modes to give back, kept while raw mode is on:
int saved_tty_fd = -1;
struct termios saved_modes;
volatile sig_atomic_t raw_active = 0;
// Where the crash handler writes the sequences that give the terminal back its usual state.
int crash_out_fd = -1;
// Raised by SIGINT, SIGTERM and SIGHUP; the key wait reports the caller gone.
volatile sig_atomic_t stop_requested = 0;

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr char kResetSequence[] = "\x1b[?7h\x1b[0m\x1b[?25h";

void onStopSignal(int) {
  stop_requested = 1;
}

// Runs with the signal blocked and its action already reset to the default (SA_RESETHAND):
// gives the terminal back with async-signal-safe calls only, then raises the signal again,
// which takes its default effect once the handler returns.
void onCrashSignal(int sig) {
  int saved_errno = errno;
  if (crash_out_fd >= 0) {
    ssize_t ignored = ::write(crash_out_fd, kResetSequence, sizeof kResetSequence - 1);
    (void)ignored;
  }
  if (raw_active) ::tcsetattr(saved_tty_fd, TCSANOW, &saved_modes);
  raw_active = 0;
  errno = saved_errno;
  ::raise(sig);
}

std::string_view env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string_view(v) : std::string_view();
}

}  // namespace

Terminal::Terminal(Console& console, int in_fd, int out_fd)
    : renderer_(console,
                RenderOptions{encodingForLocale(env("LC_ALL"), env("LC_CTYPE"), env("LANG")),
                              Screen::kRows, true}),
      in_fd_(in_fd),
      out_fd_(out_fd) {
  if (::isatty(in_fd_)) {
    tty_fd_ = in_fd_;
  } else if (::isatty(out_fd_)) {
    tty_fd_ = out_fd_;
  }
  readHeight();
  installHandlers();
  enterRawMode();
  checkLineFeed();
}

void Terminal::engage() {
  if (restored_ || engaged_) return;
  engaged_ = true;
  enterRawMode();
  checkLineFeed();
}

Terminal::~Terminal() {
  restore();
}

void Terminal::readHeight() {
  struct winsize size {};
  int fd = ::isatty(out_fd_) ? out_fd_ : tty_fd_;
  if (fd >= 0 && ::ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_row > 0) {
    renderer_.setHeight(size.ws_row);
  } else {
    renderer_.setHeight(Screen::kRows);
  }
}

void Terminal::installHandlers() {
  stop_requested = 0;
  crash_out_fd = out_fd_;
  int i = 0;
  for (int sig : kStopSignals) {
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: a waiting poll() returns at once
    ::sigaction(sig, &action, &old_actions_[i++]);
  }
  for (int sig : kCrashSignals) {
    struct sigaction action {};
    action.sa_handler = onCrashSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND;
    ::sigaction(sig, &action, &old_actions_[i++]);
  }
  handlers_ = true;
}

void Terminal::removeHandlers() {
  if (!handlers_) return;
  int i = 0;
  for (int sig : kStopSignals) ::sigaction(sig, &old_actions_[i++], nullptr);
  for (int sig : kCrashSignals) ::sigaction(sig, &old_actions_[i++], nullptr);
  crash_out_fd = -1;
  handlers_ = false;
}

void Terminal::enterRawMode() {
  if (tty_fd_ < 0) return;
  if (!raw_) {
    struct termios modes;
    if (::tcgetattr(tty_fd_, &modes) != 0) return;
    saved_modes = modes;
    saved_tty_fd = tty_fd_;
  }
  struct termios modes = saved_modes;
  modes.c_iflag &=
      ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  // Output processing goes off only once the program draws (engage): until then a plain
  // message line still returns to the first column.
  if (engaged_) modes.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  modes.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  modes.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  modes.c_cflag |= CS8;
  modes.c_cc[VMIN] = 1;
  modes.c_cc[VTIME] = 0;
  raw_active = 1;
  if (::tcsetattr(tty_fd_, TCSANOW, &modes) != 0) {
    if (!raw_) raw_active = 0;
    return;
  }
  raw_ = true;
}

void Terminal::checkLineFeed() {
  // A line feed moves straight down unless the output tty adds a carriage return to it.
  bool lf_down = true;
  struct termios out_modes;
  if (::isatty(out_fd_) && ::tcgetattr(out_fd_, &out_modes) == 0) {
    lf_down = !((out_modes.c_oflag & OPOST) && (out_modes.c_oflag & ONLCR));
  }
  renderer_.setLineFeedMovesDown(lf_down);
}

void Terminal::leaveRawMode() {
  if (!raw_) return;
  ::tcsetattr(tty_fd_, TCSANOW, &saved_modes);
  raw_active = 0;
  raw_ = false;
}

void Terminal::send(const std::string& bytes) {
  if (bytes.empty() || output_broken_) return;
  size_t done = 0;
  while (done < bytes.size()) {
    ++write_calls_;
    ssize_t n = ::write(out_fd_, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      struct pollfd p {
        out_fd_, POLLOUT, 0
      };
      if (::poll(&p, 1, 1000) > 0) continue;
    }
    output_broken_ = true;  // the caller's line is gone; the key wait will notice
    return;
  }
}

void Terminal::flush() {
  engage();
  // A terminal window resized since the last update may have moved or dropped what it showed.
  int rows = height();
  readHeight();
  if (height() != rows) renderer_.forget();
  send(restored_ ? renderer_.finish() : renderer_.update());
}

void Terminal::forget() {
  renderer_.forget();
}

void Terminal::suspend() {
  if (restored_) return;
  std::string bytes = renderer_.update();
  renderRestore(renderer_.view(), bytes);
  send(bytes);
  leaveRawMode();
}

void Terminal::resume() {
  if (restored_) return;
  engaged_ = true;
  enterRawMode();
  checkLineFeed();
  readHeight();
  // Another program may have scrolled or drawn over the caller's screen (a terminal, or a
  // socket to one); output that goes to a file or a pipe has nothing to bring up to date.
  struct stat out {};
  bool log_only = ::fstat(out_fd_, &out) == 0 && (S_ISREG(out.st_mode) || S_ISFIFO(out.st_mode));
  if (!log_only) renderer_.forget();
}

void Terminal::restore() {
  if (restored_) return;
  restored_ = true;
  send(renderer_.finish());
  leaveRawMode();
  removeHandlers();
}

bool Terminal::stopRequested() const {
  return stop_requested != 0;
}

}  // namespace platform::posix
