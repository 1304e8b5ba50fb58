#include "platform/posix/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>

namespace platform::posix {

namespace {

// State the signal handlers need and nothing else; a handler can reach only static storage.
// The tty whose modes were changed and the modes to give back, kept while raw mode is on:
int saved_tty_fd = -1;
struct termios saved_modes;
volatile sig_atomic_t raw_active = 0;
// Where the handlers write the sequences that give the terminal back its usual state.
int reset_out_fd = -1;
// Raised by SIGINT, SIGTERM and SIGHUP (and a first SIGXCPU or SIGALRM); the key wait reports
// the caller gone.
volatile sig_atomic_t stop_requested = 0;
// Raised by SIGWINCH: the window's size is read again at the next update.
volatile sig_atomic_t window_changed = 0;
// Raised when the process goes on after a stop: raw mode again and everything drawn again.
volatile sig_atomic_t continued = 0;

constexpr char kResetSequence[] = "\x1b[?7h\x1b[0m\x1b[?25h";
// Save the cursor, go as far down and right as the terminal lets, ask where that is, restore.
constexpr char kSizeQuestion[] =
    "\x1b"
    "7"
    "\x1b[999;999H\x1b[6n\x1b"
    "8";

// The termination signals the program ends in order on (the caller has gone).
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGXCPU, SIGALRM};
// The job-control signals that stop the process, handled on a terminal.
constexpr int kSuspendSignals[] = {SIGTSTP, SIGTTIN, SIGTTOU};

// Every other signal whose default action ends the process (SIGPIPE is ignored, SIGKILL cannot
// be caught): the terminal is given back, then the signal takes its default effect.
std::vector<int> endingSignals() {
  std::vector<int> signals = {SIGSEGV, SIGBUS,  SIGFPE,  SIGILL,  SIGABRT,   SIGQUIT, SIGTRAP,
                              SIGSYS,  SIGUSR1, SIGUSR2, SIGXFSZ, SIGVTALRM, SIGPROF, SIGPOLL};
#ifdef SIGPWR
  signals.push_back(SIGPWR);
#endif
#ifdef SIGSTKFLT
  signals.push_back(SIGSTKFLT);
#endif
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) signals.push_back(sig);
  return signals;
}

// Async-signal-safe: the usual modes back and the sequences that undo what drawing changed.
void giveTerminalBack() {
  if (reset_out_fd >= 0) {
    ssize_t ignored = ::write(reset_out_fd, kResetSequence, sizeof kResetSequence - 1);
    (void)ignored;
  }
  if (raw_active) ::tcsetattr(saved_tty_fd, TCSANOW, &saved_modes);
  raw_active = 0;
}

// Gives the terminal back, then lets the signal take its default effect once the handler
// returns (it is blocked while the handler runs, so raising it leaves it pending).
void endBySignal(int sig) {
  int saved_errno = errno;
  giveTerminalBack();
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  ::sigaction(sig, &fallback, nullptr);
  ::raise(sig);
  errno = saved_errno;
}

void onStopSignal(int sig) {
  // A CPU limit or an alarm repeats when the first one did not end the program in time.
  if ((sig == SIGXCPU || sig == SIGALRM) && stop_requested) {
    endBySignal(sig);
    return;
  }
  stop_requested = 1;
}

void onEndingSignal(int sig) {
  endBySignal(sig);
}

void onWindowChange(int) {
  window_changed = 1;
}

void onContinue(int) {
  continued = 1;
}

bool inForeground() {
  if (saved_tty_fd < 0) return true;
  pid_t group = ::tcgetpgrp(saved_tty_fd);
  return group < 0 || group == ::getpgrp();  // not the controlling terminal: no job control
}

// Gives the terminal back as it was found, then stops with the signal's default action; when
// the process goes on, the handler is put back and the terminal taken again at the next update.
void onSuspendSignal(int sig) {
  int saved_errno = errno;
  // A process in the background may not change the modes; it never had raw mode there either.
  if (raw_active && inForeground()) giveTerminalBack();
  struct sigaction fallback {
  }, mine{};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  ::sigaction(sig, &fallback, &mine);
  sigset_t just_this;
  sigemptyset(&just_this);
  sigaddset(&just_this, sig);
  ::raise(sig);
  ::sigprocmask(SIG_UNBLOCK, &just_this, nullptr);  // the process stops here
  ::sigaction(sig, &mine, nullptr);
  continued = 1;
  errno = saved_errno;
}

// A dimension as the environment gives it: a decimal number 1..kMaxDimension, else 0.
int dimension(const char* text) {
  if (text == nullptr || *text == '\0') return 0;
  long value = 0;
  for (const char* c = text; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9') return 0;
    value = value * 10 + (*c - '0');
    if (value > Terminal::kMaxDimension) return 0;
  }
  return static_cast<int>(value);
}

int validDimension(int n) {
  return n >= 1 && n <= Terminal::kMaxDimension ? n : 0;
}

bool terminalOrSocket(int fd) {
  if (::isatty(fd)) return true;
  struct stat st {};
  return ::fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

std::string_view env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string_view(v) : std::string_view();
}

}  // namespace

Terminal::Terminal(Console& console, int in_fd, int out_fd)
    : console_(console),
      renderer_(console,
                RenderOptions{encodingForLocale(env("LC_ALL"), env("LC_CTYPE"), env("LANG")),
                              Screen::kRows, true}),
      in_fd_(in_fd),
      out_fd_(out_fd),
      line_(in_fd, out_fd) {
  line_.give_up = [] { return stop_requested != 0; };
  line_.on_window_size = [this](int rows, int columns) { windowReported(rows, columns); };
  if (::isatty(in_fd_)) {
    tty_fd_ = in_fd_;
  } else if (::isatty(out_fd_)) {
    tty_fd_ = out_fd_;
  }
  queryable_ = terminalOrSocket(in_fd_) && terminalOrSocket(out_fd_);
  learnSize();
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

bool Terminal::readWindowSize(int& rows, int& columns) const {
  struct winsize size {};
  int fd = ::isatty(out_fd_) ? out_fd_ : tty_fd_;
  if (fd < 0 || ::ioctl(fd, TIOCGWINSZ, &size) != 0) return false;
  rows = validDimension(size.ws_row);
  columns = validDimension(size.ws_col);
  return rows > 0 || columns > 0;
}

// The caller's size: the window's size when the line is a terminal that knows it, else LINES
// and COLUMNS, else (later, at the first positioned update) the terminal's own answer, else
// 80x25. Each dimension is taken from the first source that gives it; one that none gives is
// the PC's.
void Terminal::learnSize() {
  int rows = 0, columns = 0;
  readWindowSize(rows, columns);
  if (rows == 0) rows = dimension(std::getenv("LINES"));
  if (columns == 0) columns = dimension(std::getenv("COLUMNS"));
  rows_known_ = rows > 0;
  columns_known_ = columns > 0;
  renderer_.setHeight(rows);
  renderer_.setWidth(columns);
}

void Terminal::setSize(int rows, int columns) {
  if (rows > 0) rows_known_ = true;
  if (columns > 0) columns_known_ = true;
  int new_rows = rows > 0 ? rows : height();
  int new_columns = columns > 0 ? columns : width();
  if (new_rows == height() && new_columns == width()) return;
  renderer_.setHeight(new_rows);
  renderer_.setWidth(new_columns);
  // A resized terminal may have moved or dropped what it showed.
  renderer_.forget();
}

// The question is asked only when neither the window nor the environment gave any of the two:
// a page length from the BBS (LINES) is taken with 80 columns rather than waiting for a
// terminal that may never answer. A telnet client's answer to the window-size request is
// awaited in the same time, and its report, when it comes, is the size.
void Terminal::askSizeOnce() {
  if (size_asked_) return;
  size_asked_ = true;
  if (!rows_known_ && !columns_known_ && queryable_ && !lineBroken()) {
    question_out_ = true;
    send(kSizeQuestion);
  }
  if (awaitingSizeAnswer() && await_size_answer) await_size_answer(kSizeQueryMs);
  size_answered_ = true;  // a late or second answer is no longer taken
}

bool Terminal::awaitingSizeAnswer() const {
  if (!size_asked_ || size_answered_) return false;
  if (line_.windowSizePending()) return true;
  return question_out_ && !rows_known_ && !columns_known_;
}

void Terminal::positionReported(int rows, int columns) {
  if (!question_out_ || size_answered_ || rows_known_ || columns_known_) return;
  setSize(validDimension(rows), validDimension(columns));
  if (!line_.windowSizePending()) size_answered_ = true;
}

void Terminal::windowReported(int rows, int columns) {
  setSize(validDimension(rows), validDimension(columns));
}

bool Terminal::foreground() const {
  return tty_fd_ < 0 || inForeground();
}

// What the signals asked for since the last update; false while the process runs in the
// background of its terminal, where it draws nothing.
bool Terminal::takeSignals() {
  if (continued && !handed_over_) {
    if (!foreground()) return false;
    continued = 0;
    enterRawMode();
    checkLineFeed();
    // The shell drew over the screen while the program was stopped.
    renderer_.forget();
    window_changed = 1;
  }
  if (window_changed) {
    window_changed = 0;
    int rows = 0, columns = 0;
    if (readWindowSize(rows, columns)) setSize(rows, columns);
  }
  return true;
}

void Terminal::installHandlers() {
  stop_requested = 0;
  window_changed = 0;
  continued = 0;
  reset_out_fd = out_fd_;
  auto install = [&](int sig, void (*handler)(int), int flags, bool keep_ignored) {
    struct sigaction action {
    }, old{};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = flags;
    if (::sigaction(sig, nullptr, &old) != 0) return;
    // A signal the program was started with ignored stays ignored.
    if (keep_ignored && old.sa_handler == SIG_IGN) return;
    if (::sigaction(sig, &action, &old) == 0) old_actions_.emplace_back(sig, old);
  };
  // No SA_RESTART: a key wait, or a write to a line that takes nothing, returns at once.
  for (int sig : kStopSignals) install(sig, onStopSignal, 0, false);
  for (int sig : endingSignals()) install(sig, onEndingSignal, 0, true);
  if (tty_fd_ >= 0) {
    for (int sig : kSuspendSignals) install(sig, onSuspendSignal, SA_RESTART, true);
    install(SIGCONT, onContinue, SA_RESTART, false);
    install(SIGWINCH, onWindowChange, SA_RESTART, false);
  }
  handlers_ = true;
}

void Terminal::removeHandlers() {
  if (!handlers_) return;
  for (auto it = old_actions_.rbegin(); it != old_actions_.rend(); ++it) {
    ::sigaction(it->first, &it->second, nullptr);
  }
  old_actions_.clear();
  reset_out_fd = -1;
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
  if (raw_active) ::tcsetattr(tty_fd_, TCSANOW, &saved_modes);
  raw_active = 0;
  raw_ = false;
}

void Terminal::send(const std::string& bytes) {
  if (bytes.empty() || lineBroken()) return;
  ++write_calls_;
  line_.send(bytes);
}

void Terminal::flush() {
  engage();
  if (!takeSignals()) return;
  if (!console_.streaming()) askSizeOnce();
  if (restored_) {
    send(renderer_.finish());
    return;
  }
  // Never ahead of the line: while it has not taken more than one update's worth, the model
  // keeps the changes, and what goes out later is the screen as it is then.
  if (line_.socket()) {
    line_.sendQueued();
    holding_ = line_.queued() > 0 || line_.unsent() > frame_allowance_;
    if (holding_) return;
  }
  std::string bytes = renderer_.update();
  if (bytes.empty()) return;
  send(bytes);
  frame_allowance_ = bytes.size();
}

void Terminal::forget() {
  renderer_.forget();
}

void Terminal::suspend() {
  if (restored_) return;
  std::string bytes = renderer_.update();
  renderRestore(renderer_.view(), bytes);
  send(bytes);
  // The other program writes to the same line: what is queued goes first.
  line_.sendQueued(kLastWriteWaitMs);
  holding_ = false;
  leaveRawMode();
  handed_over_ = true;
}

void Terminal::resume(int command_status) {
  if (restored_) return;
  handed_over_ = false;
  continued = 0;
  engaged_ = true;
  enterRawMode();
  checkLineFeed();
  int rows = 0, columns = 0;
  if (readWindowSize(rows, columns)) setSize(rows, columns);
  if (command_status != 0) {
    // What the failed program printed stays; where it left the cursor and its colors is not
    // known.
    TerminalView& view = renderer_.view();
    view.col = view.row = 0;
    view.pen = TerminalView::kPenUnknown;
    return;
  }
  // Another program may have scrolled or drawn over the caller's screen (a terminal, or a
  // socket to one); output that goes to a file or a pipe has nothing to bring up to date.
  struct stat out {};
  bool log_only = ::fstat(out_fd_, &out) == 0 && (S_ISREG(out.st_mode) || S_ISFIFO(out.st_mode));
  if (!log_only) renderer_.forget();
}

void Terminal::restore() {
  if (restored_) return;
  restored_ = true;
  if (foreground()) {
    send(renderer_.finish());
    line_.sendQueued(kLastWriteWaitMs);
    leaveRawMode();
  }
  holding_ = false;
  removeHandlers();
}

bool Terminal::stopRequested() const {
  return stop_requested != 0;
}

}  // namespace platform::posix
