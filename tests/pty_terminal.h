#pragma once
// A program on a pseudo-terminal with a real terminal emulator (libvterm) on the other side:
// what the program sends is read into the emulator, keys are written to it, and the screen is
// read back cell by cell. The emulator answers what a terminal is asked (the cursor position
// report) unless told not to. Time limits only guard against a hung program; they decide
// nothing.

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace hue_test_support {

class PtyTerminal {
 public:
  struct Options {
    std::string program;                     // the file run
    std::vector<std::string> argv;           // argv[0] included
    std::map<std::string, std::string> env;  // set in the child
    std::vector<std::string> unset_env;      // removed in the child
    bool search_path = false;                // program looked up along PATH
    // The size the pseudo-terminal reports (TIOCGWINSZ); -1: the emulator's. 0 x 0 is a
    // terminal that does not know its size.
    int pty_rows = -1, pty_cols = -1;
    // The program runs as a job of a job-control shell: in a process group of its own, in
    // the foreground, with a parent in its session, so that SIGTSTP really stops it.
    bool as_job = false;
  };

  PtyTerminal(int rows = 25, int cols = 80) : rows_(rows), cols_(cols) {
    vt_ = vterm_new(rows, cols);
    vterm_set_utf8(vt_, 1);
    screen_ = vterm_obtain_screen(vt_);
    vterm_screen_reset(screen_, 1);
    // What the terminal answers (a cursor position report) goes back to the program.
    vterm_output_set_callback(
        vt_,
        [](const char* bytes, size_t len, void* self) {
          auto* t = static_cast<PtyTerminal*>(self);
          if (t->answers_ && t->master_ >= 0) {
            ssize_t ignored = ::write(t->master_, bytes, len);
            (void)ignored;
          }
        },
        this);
  }
  ~PtyTerminal() {
    if (pid_ > 0 && !reaped_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) ::close(master_);
    vterm_free(vt_);
  }
  PtyTerminal(const PtyTerminal&) = delete;
  PtyTerminal& operator=(const PtyTerminal&) = delete;

  // Starts the program; false when the terminal could not be had.
  bool start(const Options& o) {
    struct winsize ws = {};
    ws.ws_row = static_cast<unsigned short>(o.pty_rows >= 0 ? o.pty_rows : rows_);
    ws.ws_col = static_cast<unsigned short>(o.pty_cols >= 0 ? o.pty_cols : cols_);
    pid_ = ::forkpty(&master_, nullptr, nullptr, &ws);
    if (pid_ < 0) return false;
    if (pid_ == 0 && o.as_job) {
      // The shell: the job gets a process group of its own and the terminal; the shell waits.
      pid_t job = ::fork();
      if (job < 0) ::_exit(126);
      if (job > 0) {
        ::setpgid(job, job);
        int status = 0;
        while (::waitpid(job, &status, 0) < 0 && errno == EINTR) {
        }
        ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
      }
      ::setpgid(0, 0);
      sigset_t ttou, old;
      sigemptyset(&ttou);
      sigaddset(&ttou, SIGTTOU);
      ::sigprocmask(SIG_BLOCK, &ttou, &old);
      ::tcsetpgrp(0, ::getpid());
      ::sigprocmask(SIG_SETMASK, &old, nullptr);
    }
    if (pid_ == 0) {
      for (const auto& name : o.unset_env) ::unsetenv(name.c_str());
      for (const auto& [k, v] : o.env) ::setenv(k.c_str(), v.c_str(), 1);
      std::vector<char*> args;
      for (const auto& a : o.argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      if (o.search_path) {
        ::execvp(o.program.c_str(), args.data());
      } else {
        ::execv(o.program.c_str(), args.data());
      }
      ::_exit(127);
    }
    return true;
  }

  // One read of at most wait_ms into the emulator; false once the program's side is closed.
  bool pump(int wait_ms) {
    if (master_ < 0) return false;
    struct pollfd p = {master_, POLLIN, 0};
    int n = ::poll(&p, 1, wait_ms);
    if (n <= 0) return n == 0;
    char buf[4096];
    ssize_t got = ::read(master_, buf, sizeof buf);
    if (got <= 0) return false;
    vterm_input_write(vt_, buf, static_cast<size_t>(got));
    output_.append(buf, static_cast<size_t>(got));
    reads_.push_back({std::chrono::steady_clock::now(), output_.size()});
    return true;
  }
  // When the output byte at offset had been read (the read that brought it).
  std::chrono::steady_clock::time_point timeOfByte(size_t offset) const {
    for (const auto& r : reads_)
      if (r.end > offset) return r.at;
    return std::chrono::steady_clock::now();
  }
  // When the first read after the one that brought the output byte at offset came (the time
  // the program's next write arrived); now when none came yet.
  std::chrono::steady_clock::time_point timeOfNextRead(size_t offset) const {
    for (size_t i = 0; i + 1 < reads_.size(); ++i)
      if (reads_[i].end > offset) return reads_[i + 1].at;
    return std::chrono::steady_clock::now();
  }
  // Whether the terminal answers what it is asked (on by default).
  void answerQueries(bool yes) { answers_ = yes; }
  // The terminal's foreground process group: the program itself when it runs as a job.
  pid_t foregroundGroup() const { return master_ >= 0 ? ::tcgetpgrp(master_) : -1; }
  // Reads until done() holds; false when the program's side closed first or the guard time
  // ran out (done() is asked once more then).
  bool pumpUntil(const std::function<bool()>& done, int timeout_ms = 20'000) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline || !pump(50)) return done();
    }
    return true;
  }
  // Reads until the program has sent nothing for quiet_ms.
  void pumpQuiet(int quiet_ms = 300) {
    for (;;) {
      if (master_ < 0) return;
      struct pollfd p = {master_, POLLIN, 0};
      if (::poll(&p, 1, quiet_ms) <= 0) return;
      if (!pump(0)) return;
    }
  }
  // Reads what is left, then waits for the program: its wait status.
  int finish(int timeout_ms = 20'000) {
    pumpUntil([] { return false; }, timeout_ms);
    int status = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    // The terminal closes a moment before the process can be reaped.
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
        break;
      }
      ::usleep(5000);
    }
    reaped_ = true;
    return status;
  }

  bool send(const std::string& bytes) {
    return ::write(master_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  }
  // Bytes that reach the terminal but not the program: line noise on the caller's side.
  void garble(const std::string& bytes) { vterm_input_write(vt_, bytes.data(), bytes.size()); }
  // The caller hangs up.
  void hangUp() {
    if (master_ >= 0) ::close(master_);
    master_ = -1;
  }

  pid_t pid() const { return pid_; }
  int master() const { return master_; }
  const std::string& output() const { return output_; }

  // Screen positions from 0.
  VTermScreenCell cell(int row, int col) const {
    VTermScreenCell c;
    vterm_screen_get_cell(screen_, VTermPos{row, col}, &c);
    return c;
  }
  // The characters of one row; a character outside ASCII as given.
  std::string asciiRow(int row, char outside) const {
    std::string out;
    for (int col = 0; col < cols_; ++col) {
      uint32_t ch = cell(row, col).chars[0];
      out.push_back(ch == 0 ? ' ' : (ch >= 32 && ch < 127) ? static_cast<char>(ch) : outside);
    }
    return out;
  }
  VTermPos cursor() const {
    VTermPos pos;
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
    return pos;
  }
  int rows() const { return rows_; }
  int cols() const { return cols_; }

 private:
  int rows_, cols_;
  VTerm* vt_ = nullptr;
  VTermScreen* screen_ = nullptr;
  int master_ = -1;
  pid_t pid_ = -1;
  bool reaped_ = false;
  bool answers_ = true;
  std::string output_;
  struct Read {
    std::chrono::steady_clock::time_point at;
    size_t end;  // output size after the read
  };
  std::vector<Read> reads_;
};

}  // namespace hue_test_support
