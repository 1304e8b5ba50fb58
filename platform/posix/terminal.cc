#include "platform/posix/terminal.h"

#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <new>
#include <string_view>

namespace platform::posix {

namespace {

// The one record the signal handlers need; a handler can reach only static storage.
struct SignalRecord {
  // The tty whose modes were changed and the modes to give back, kept while raw mode is on.
  int tty_fd = -1;
  struct termios modes {};
  volatile sig_atomic_t raw_active = 0;
  // Where the handlers write the sequences that give the terminal back its usual state: the
  // caller's line as it is written, which never waits (a socket through send()).
  int out_fd = -1;
  bool out_socket = false;
  // The program's own positioned drawing is on the screen: a stop gives the screen back.
  volatile sig_atomic_t screen_drawn = 0;
  // Raised by SIGINT, SIGTERM and SIGHUP (and a first SIGXCPU or SIGALRM); the key wait reports
  // the caller gone.
  volatile sig_atomic_t stop_requested = 0;
  // Raised by SIGWINCH: the window's size is read again at the next update.
  volatile sig_atomic_t window_changed = 0;
  // Raised when the process goes on after a stop: raw mode again and everything drawn again.
  volatile sig_atomic_t continued = 0;
};
SignalRecord signal_record;

constexpr char kResetSequence[] = "\x1b[?7h\x1b[0m\x1b[?25h";
// The screen given back as at a normal end: the modes reset, the screen cleared in the
// terminal's own colors, the cursor home.
constexpr char kScreenBackSequence[] = "\x1b[?7h\x1b[0m\x1b[?25h\x1b[2J\x1b[H";
// Save the cursor, go as far down and right as the terminal lets, ask where that is, restore.
constexpr char kSizeQuestion[] =
    "\x1b"
    "7"
    "\x1b[999;999H\x1b[6n\x1b"
    "8";

// Row 25's 79 columns blanked in the terminal's own colors, the cursor saved before and
// restored after.
std::string row25Blank() {
  return "\x1b"
         "7"
         "\x1b[25;1H\x1b[0m" +
         std::string(79, ' ') +
         "\x1b"
         "8";
}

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

// Async-signal-safe: the usual modes back and the sequences that undo what drawing changed;
// with clear_screen, and the program's screen shown, the screen cleared as at a normal end.
void giveTerminalBack(bool clear_screen) {
  SignalRecord& r = signal_record;
  if (r.out_fd >= 0) {
    bool whole_screen = clear_screen && r.screen_drawn;
    const char* bytes = whole_screen ? kScreenBackSequence : kResetSequence;
    size_t n = whole_screen ? sizeof kScreenBackSequence - 1 : sizeof kResetSequence - 1;
    ssize_t ignored = r.out_socket ? ::send(r.out_fd, bytes, n, MSG_DONTWAIT | MSG_NOSIGNAL)
                                   : ::write(r.out_fd, bytes, n);
    (void)ignored;
  }
  if (r.raw_active) ::tcsetattr(r.tty_fd, TCSANOW, &r.modes);
  r.raw_active = 0;
}

// Gives the terminal back, then lets the signal take its default effect once the handler
// returns (it is blocked while the handler runs, so raising it leaves it pending).
void endBySignal(int sig) {
  int saved_errno = errno;
  giveTerminalBack(false);
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  ::sigaction(sig, &fallback, nullptr);
  ::raise(sig);
  errno = saved_errno;
}

void onStopSignal(int sig) {
  // A CPU limit or an alarm repeats when the first one did not end the program in time.
  if ((sig == SIGXCPU || sig == SIGALRM) && signal_record.stop_requested) {
    endBySignal(sig);
    return;
  }
  signal_record.stop_requested = 1;
}

void onEndingSignal(int sig) {
  endBySignal(sig);
}

void onWindowChange(int) {
  signal_record.window_changed = 1;
}

void onContinue(int) {
  signal_record.continued = 1;
}

bool inForeground() {
  if (signal_record.tty_fd < 0) return true;
  pid_t group = ::tcgetpgrp(signal_record.tty_fd);
  return group < 0 || group == ::getpgrp();  // not the controlling terminal: no job control
}

// Gives the terminal back as it was found and the screen as at a normal end (cleared), then
// stops with the signal's default action; when the process goes on, the handler is put back
// and the terminal taken again, and everything drawn again, at the next update. While another
// program has the terminal (the hand-off), its modes and screen are that program's.
void onSuspendSignal(int sig) {
  int saved_errno = errno;
  // A process in the background may not change the modes; it never had raw mode there either.
  if (signal_record.raw_active && inForeground()) giveTerminalBack(true);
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
  signal_record.continued = 1;
  errno = saved_errno;
}

std::string_view env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string_view(v) : std::string_view();
}

int windowDimension(unsigned short n) {
  return n <= TerminalSize::kMaxDimension ? n : 0;
}

// The terminal's own size as a pseudo-terminal reports it, when the caller's line is one (else
// the tty of the keyboard, when there is one).
bool windowSize(const CallerLine& line, int tty_fd, int& rows, int& columns) {
  struct winsize size {};
  int fd = line.kind() == CallerLine::Kind::kTerminal ? line.outFd() : tty_fd;
  if (fd < 0 || ::ioctl(fd, TIOCGWINSZ, &size) != 0) return false;
  rows = windowDimension(size.ws_row);
  columns = windowDimension(size.ws_col);
  return rows > 0 || columns > 0;
}

// The tty whose modes the program changes (raw mode): the keyboard's when standard input is
// one, else the screen's.
int ttyOf(int in_fd, int out_fd) {
  if (::isatty(in_fd)) return in_fd;
  return ::isatty(out_fd) ? out_fd : -1;
}

TerminalSize::Sources sizeSources(const CallerLine& line, int tty_fd) {
  TerminalSize::Sources sources;
  windowSize(line, tty_fd, sources.window_rows, sources.window_columns);
  sources.lines = env("LINES");
  sources.columns = env("COLUMNS");
  sources.can_ask = line.answersCome();
  sources.window_report_awaited = line.windowSizePending();
  return sources;
}

// The renderer as the line and the size have it at the start.
RenderOptions renderOptions(const CallerLine& line, const TerminalSize& size) {
  RenderOptions options;
  options.encoding = encodingForLocale(env("LC_ALL"), env("LC_CTYPE"), env("LANG"));
  options.height = size.rows();
  options.width = size.columns();
  options.height_known = size.rowsLearned();
  options.positioned_after_stream = line.screen();
  return options;
}

// The monotonic clock to a few milliseconds, cheap enough to be read for every key of a flood.
int64_t coarseMs() {
  struct timespec ts;
  ::clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
}

}  // namespace

Terminal::Terminal(Console& console, int in_fd, int out_fd)
    : console_(console),
      in_fd_(in_fd),
      out_fd_(out_fd),
      line_(in_fd, out_fd, &signal_record.stop_requested),
      size_(sizeSources(line_, ttyOf(in_fd, out_fd))),
      keyboard_(line_, size_, signal_record.stop_requested),
      renderer_(console, renderOptions(line_, size_)),
      tty_fd_(ttyOf(in_fd, out_fd)),
      flushed_at_ms_(coarseMs()) {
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
  return windowSize(line_, tty_fd_, rows, columns);
}

// The question goes out only at the first positioned update, and only when no source gave the
// size; a telnet client's answer to the window-size request is awaited in the same time.
void Terminal::askSizeOnce() {
  if (console_.streaming() || size_.state() != TerminalSize::State::kUnasked) return;
  if (size_.beginDrawing() && !lineBroken()) send(kSizeQuestion);
  if (size_.awaiting() && !lineBroken()) keyboard_.awaitSizeAnswer(kSizeQueryMs);
  size_.waitEnded();
}

// The renderer takes the size in force; a terminal whose size changed may have moved or dropped
// what it showed, so it gets everything again (once, also for a size learned late).
void Terminal::applySize() {
  bool resized = size_.rows() != height() || size_.columns() != width();
  renderer_.setHeight(size_.rows());
  renderer_.setWidth(size_.columns());
  renderer_.setHeightKnown(size_.rowsLearned());
  if (resized) renderer_.forget();
}

bool Terminal::foreground() const {
  return tty_fd_ < 0 || inForeground();
}

// What the signals asked for since the last update; false while the process runs in the
// background of its terminal, where it draws nothing.
bool Terminal::takeSignals() {
  SignalRecord& r = signal_record;
  if (r.continued && !handed_over_) {
    if (!foreground()) return false;
    r.continued = 0;
    enterRawMode();
    checkLineFeed();
    // The screen was given back when the program stopped, and the shell drew on it since: the
    // rest of an update the line had not taken belongs to the screen before.
    line_.dropQueued();
    renderer_.forget();
    r.window_changed = 1;
  }
  if (r.window_changed) {
    r.window_changed = 0;
    int rows = 0, columns = 0;
    if (readWindowSize(rows, columns)) size_.windowReport(rows, columns);
  }
  return true;
}

void Terminal::installHandlers() {
  SignalRecord& r = signal_record;
  r.stop_requested = 0;
  r.window_changed = 0;
  r.continued = 0;
  r.screen_drawn = 0;
  r.out_fd = line_.writeFd();
  r.out_socket = line_.socket();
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
  for (int sig : endingSignals()) {
    if (!(line_.usesTimer() && sig == CallerLine::timerSignal())) {
      install(sig, onEndingSignal, 0, true);
    }
  }
  if (tty_fd_ >= 0) {
    for (int sig : kSuspendSignals) install(sig, onSuspendSignal, SA_RESTART, true);
    install(SIGCONT, onContinue, SA_RESTART, false);
    install(SIGWINCH, onWindowChange, SA_RESTART, false);
    job_control_ = true;
  }
  handlers_ = true;
}

void Terminal::removeHandlers() {
  if (!handlers_) return;
  for (auto it = old_actions_.rbegin(); it != old_actions_.rend(); ++it) {
    ::sigaction(it->first, &it->second, nullptr);
  }
  old_actions_.clear();
  signal_record.out_fd = -1;
  signal_record.screen_drawn = 0;
  handlers_ = false;
  job_control_ = false;
}

void Terminal::enterRawMode() {
  if (tty_fd_ < 0) return;
  SignalRecord& r = signal_record;
  if (!raw_) {
    struct termios modes;
    if (::tcgetattr(tty_fd_, &modes) != 0) return;
    r.modes = modes;
    r.tty_fd = tty_fd_;
  }
  struct termios modes = r.modes;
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
  r.raw_active = 1;
  if (::tcsetattr(tty_fd_, TCSANOW, &modes) != 0) {
    if (!raw_) r.raw_active = 0;
    return;
  }
  raw_ = true;
}

void Terminal::checkLineFeed() {
  // A line feed moves straight down unless the output tty adds a carriage return to it.
  bool lf_down = true;
  struct termios out_modes;
  if (line_.kind() == CallerLine::Kind::kTerminal && ::tcgetattr(out_fd_, &out_modes) == 0) {
    lf_down = !((out_modes.c_oflag & OPOST) && (out_modes.c_oflag & ONLCR));
  }
  renderer_.setLineFeedMovesDown(lf_down);
}

void Terminal::leaveRawMode() {
  if (!raw_) return;
  SignalRecord& r = signal_record;
  if (r.raw_active) ::tcsetattr(tty_fd_, TCSANOW, &r.modes);
  r.raw_active = 0;
  raw_ = false;
}

// One write(). A stop that comes while it goes out waits for its end, so that the screen is
// given back after whole sequences, never inside one.
void Terminal::send(const std::string& bytes) {
  if (bytes.empty() || lineBroken()) return;
  ++write_calls_;
  sigset_t stop, before;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  if (job_control_) ::pthread_sigmask(SIG_BLOCK, &stop, &before);
  line_.send(bytes);
  signal_record.screen_drawn = renderer_.positioned() && !handed_over_ && !restored_;
  if (job_control_) ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

void Terminal::update(bool may_hold) {
  engage();
  if (!takeSignals()) return;
  askSizeOnce();
  applySize();
  if (restored_) {
    send(renderer_.finish());
    return;
  }
  // Never ahead of the line: while it has not taken more than one update's worth (a socket)
  // or the last update whole, the model keeps the changes, and what goes out later is the
  // screen as it is then.
  line_.sendQueued();
  holding_ = may_hold && (line_.queued() > 0 || line_.unsent() > frame_allowance_);
  if (holding_) return;
  std::string bytes = renderer_.update();
  if (bytes.empty()) return;
  send(bytes);
  frame_allowance_ = bytes.size();
}

void Terminal::flush() {
  flushed_at_ms_ = coarseMs();
  update(true);
}

// Nothing is drawn while the keyboard waits: the terminal is as up to date when the wait ends
// as at the flush before it.
int64_t Terminal::msSinceFlush() const {
  return coarseMs() - std::max(flushed_at_ms_, keyboard_.waitEndedMs());
}

bool Terminal::drain() {
  if (!restored_) update(false);
  line_.waitTaken(kLastWriteWaitMs);
  return !lineBroken() && !stopRequested();
}

void Terminal::blankRow25AfterStream() {
  if (restored_) return;
  update(false);
  if (line_.screen() && size_.rowsLearned() && height() == Screen::kRows &&
      width() >= Screen::kColumns) {
    send(row25Blank());
  }
}

void Terminal::forget() {
  renderer_.forget();
}

void Terminal::suspend() {
  if (restored_) return;
  std::string bytes = renderer_.update();
  renderRestore(renderer_.view(), bytes);
  handed_over_ = true;
  send(bytes);
  // The other program writes to the same line: what is queued goes first.
  line_.sendQueued(kLastWriteWaitMs);
  holding_ = false;
  leaveRawMode();
}

void Terminal::resume(int command_status) {
  if (restored_) return;
  handed_over_ = false;
  // A stop during the other program's run is answered at the next update: everything drawn
  // again then.
  engaged_ = true;
  enterRawMode();
  checkLineFeed();
  int rows = 0, columns = 0;
  if (readWindowSize(rows, columns)) size_.windowReport(rows, columns);
  signal_record.screen_drawn = renderer_.positioned();
  if (command_status != 0) {
    // What the failed program printed stays; where it left the cursor and its colors is not
    // known.
    TerminalView& view = renderer_.view();
    view.col = view.row = 0;
    view.pen = TerminalView::kPenUnknown;
    return;
  }
  // Another program may have scrolled or drawn over the caller's screen; output that goes to a
  // file or a pipe has nothing to bring up to date.
  if (line_.screen()) renderer_.forget();
}

void Terminal::restore() {
  if (restored_) return;
  restored_ = true;
  if (foreground()) {
    // Short of memory the last update cannot be made; the terminal's modes come back anyway.
    try {
      send(renderer_.finish());
      line_.sendQueued(kLastWriteWaitMs);
    } catch (const std::bad_alloc&) {
    }
    leaveRawMode();
  }
  signal_record.screen_drawn = 0;
  holding_ = false;
  removeHandlers();
}

bool Terminal::stopRequested() const {
  return signal_record.stop_requested != 0;
}

}  // namespace platform::posix
