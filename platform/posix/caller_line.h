#pragma once
// The caller's line: standard input and output as a door meets its caller on a Unix BBS. Its
// kind is decided here, once, by what standard output is: a terminal; a TCP socket, which
// speaks telnet (see telnet.h); another socket (a Unix socket, a socketpair), a plain byte
// line; or a plain stream (a pipe, a file, a device), with no screen behind it. Everything else
// asks the line.
//
// Nothing is ever written that would block: what the line does not take at once stays queued
// here, and the line tells how much it has not yet taken (on a socket SIOCOUTQ as well), so
// that the terminal can hold its updates until the line has drained. A terminal or pipe is
// written through a description of the door's own, opened anew and non-blocking, so that the
// flags of the one it shares with the BBS stay as they are; where that cannot be opened, each
// write to the shared one is cut short by a timer signal. A line that takes nothing of what
// waits for kWriteBoundMs is broken: the caller has gone.

#include <sys/types.h>
#include <time.h>

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/posix/telnet.h"

namespace platform::posix {

class CallerLine {
 public:
  enum class Kind { kTerminal, kSocket, kTelnet, kStream };
  enum class ReadResult { kData, kNothing, kEnded };
  // How bytes reach the line without waiting.
  enum class Writes {
    kSocket,  // send() that never waits
    kOwn,     // the door's own non-blocking description of the terminal or pipe
    kTimed,   // the shared description, each write cut short by the timer signal
    kPlain,   // a file or block device, which never waits for a reader
  };

  // The bound of every write: a line that takes nothing of what waits for this long has gone.
  static constexpr int kWriteBoundMs = 2000;
  // How often a wait for the line looks at the stop request (a signal that came just before
  // the wait began).
  static constexpr int kStopLookMs = 100;
  // The slice after which the timer signal cuts a write to a shared description short.
  static constexpr int kTimedSliceMs = 10;
  // The signal of that timer, handled by the line alone while it uses the timer.
  static int timerSignal();
  // The most read at once: keys that come faster than they are handled are taken in batches.
  static constexpr size_t kReadBytes = 16 * 1024;

  // Telnet answers beyond this much queued output are dropped (a peer that does not read).
  static constexpr size_t kMaxQueued = 64 * 1024;

  // give_up, when given, is raised (by a signal) when a wait for the line is to be given up.
  // own_description false keeps to the shared description of a terminal or pipe (the timed
  // writes), as when the door may not open its own.
  CallerLine(int in_fd, int out_fd, const volatile sig_atomic_t* give_up = nullptr,
             bool own_description = true);
  ~CallerLine();
  CallerLine(const CallerLine&) = delete;
  CallerLine& operator=(const CallerLine&) = delete;

  Kind kind() const { return kind_; }
  bool socket() const { return kind_ == Kind::kSocket || kind_ == Kind::kTelnet; }
  // A screen is behind the line (a terminal, or a socket to one), not a pipe or a file.
  bool screen() const { return kind_ != Kind::kStream; }
  // What the terminal is asked can be answered: a screen behind the line, and input from a
  // terminal or a socket, where its answer comes back.
  bool answersCome() const { return answers_come_; }
  int inFd() const { return in_fd_; }
  int outFd() const { return out_fd_; }
  Writes writes() const { return writes_; }
  // The descriptor the line's bytes go through (the door's own, or standard output); a
  // signal handler's last bytes go there too, never waiting on a terminal or pipe.
  int writeFd() const { return write_fd_; }
  // Whether the timer signal is the line's (the timed writes are in use).
  bool usesTimer() const { return writes_ == Writes::kTimed; }

  // One read() of what standard input holds; its data bytes (telnet commands taken out) are
  // appended to data. kNothing when interrupted or nothing was there; kEnded at the end of
  // input or on an error.
  ReadResult read(std::string& data);

  // Sends bytes (on telnet with 255 doubled): what the line does not take now stays queued,
  // and later calls or sendQueued() send it. Never waits. False once the line is broken.
  bool send(std::string_view bytes);
  // Sends what is queued as far as the line takes it now; waits up to wait_ms for the line to
  // take the rest (0: not at all), less when give_up is raised. Once the line has taken
  // nothing of what is queued for kWriteBoundMs, it is broken.
  bool sendQueued(int wait_ms = 0);
  // Waits up to wait_ms until the line has taken everything sent: on a socket, until the
  // caller's side has it (nothing queued here, nothing unsent or unacknowledged in the
  // socket; a socket that took none of it for kWriteBoundMs is broken). Gives up early when
  // give_up is raised. False once the line is broken.
  bool waitTaken(int wait_ms);
  size_t queued() const { return queue_.size() - queue_sent_; }
  // Forgets what is queued (what the terminal showed was given back meanwhile).
  void dropQueued();
  // Bytes sent that the line has not taken: what is queued here, and on a socket what it holds
  // unsent or unacknowledged (for a Unix socket: what its reader has not read).
  size_t unsent() const;
  bool broken() const { return broken_; }

  // Telnet: whether the answer to the window-size request is still awaited.
  bool windowSizePending() const { return telnet_ && telnet_->windowSizePending(); }
  // Telnet: the last window-size report (rows, columns) received since the last call.
  bool takeWindowSize(int& rows, int& columns);

 private:
  void chooseWrites(bool own_description);
  void queue(std::string_view bytes);
  ssize_t writeSome(const char* bytes, size_t n);
  bool waitWritable(int64_t deadline_ms);
  bool givingUp() const { return give_up_ != nullptr && *give_up_ != 0; }

  int in_fd_, out_fd_;
  const volatile sig_atomic_t* give_up_;
  Kind kind_ = Kind::kStream;
  Writes writes_ = Writes::kPlain;
  int write_fd_;
  int own_fd_ = -1;
  timer_t timer_{};  // the timed writes' timer, made when they are chosen
  struct sigaction timer_old_action_ {};
  int64_t taken_at_ms_ = 0;  // when the line last took a byte of what is queued
  bool answers_come_ = false;
  std::unique_ptr<Telnet> telnet_;
  std::string queue_;
  size_t queue_sent_ = 0;
  bool broken_ = false;
};

}  // namespace platform::posix
