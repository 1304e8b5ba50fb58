#pragma once
// The caller's line: standard input and output as a door meets its caller on a Unix BBS. Its
// kind is decided here, once, by what standard output is: a terminal; a TCP socket, which
// speaks telnet (see telnet.h); another socket (a Unix socket, a socketpair), a plain byte
// line; or a plain stream (a pipe, a file, a device), with no screen behind it. Everything else
// asks the line.
//
// On a socket nothing is ever written that would block: what the line does not take at once
// stays queued here, and the line tells how much it has not yet taken (SIOCOUTQ), so that the
// terminal can hold its updates until the line has drained.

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

  // Telnet answers beyond this much queued output are dropped (a peer that does not read).
  static constexpr size_t kMaxQueued = 64 * 1024;

  // give_up, when given, is raised (by a signal) when a write that blocks is to be given up.
  CallerLine(int in_fd, int out_fd, const volatile sig_atomic_t* give_up = nullptr);

  Kind kind() const { return kind_; }
  bool socket() const { return kind_ == Kind::kSocket || kind_ == Kind::kTelnet; }
  // A screen is behind the line (a terminal, or a socket to one), not a pipe or a file.
  bool screen() const { return kind_ != Kind::kStream; }
  // What the terminal is asked can be answered: a screen behind the line, and input from a
  // terminal or a socket, where its answer comes back.
  bool answersCome() const { return answers_come_; }
  int inFd() const { return in_fd_; }
  int outFd() const { return out_fd_; }

  // One read() of what standard input holds; its data bytes (telnet commands taken out) are
  // appended to data. kNothing when interrupted or nothing was there; kEnded at the end of
  // input or on an error.
  ReadResult read(std::string& data);

  // Sends bytes (on telnet with 255 doubled). On a socket, what the line does not take now
  // stays queued, and later calls or sendQueued() send it; elsewhere the write blocks until
  // done. False once the line is broken.
  bool send(std::string_view bytes);
  // Sends what is queued as far as the line takes it now; waits up to wait_ms for the line to
  // take the rest (0: not at all).
  bool sendQueued(int wait_ms = 0);
  // Waits up to wait_ms until the line has taken everything sent: on a socket, until the
  // caller's side has it (nothing queued here, nothing unsent or unacknowledged in the
  // socket). Gives up early when give_up is raised. False once the line is broken.
  bool waitTaken(int wait_ms);
  size_t queued() const { return queue_.size() - queue_sent_; }
  // Bytes sent that the line has not taken: what the socket holds unsent or unacknowledged
  // (for a Unix socket: what its reader has not read) and what is queued here. 0 off a
  // socket.
  size_t unsent() const;
  bool broken() const { return broken_; }

  // Telnet: whether the answer to the window-size request is still awaited.
  bool windowSizePending() const { return telnet_ && telnet_->windowSizePending(); }
  // Telnet: the last window-size report (rows, columns) received since the last call.
  bool takeWindowSize(int& rows, int& columns);

 private:
  void queue(std::string_view bytes);
  bool writeBlocking(std::string_view bytes);
  bool givingUp() const { return give_up_ != nullptr && *give_up_ != 0; }

  int in_fd_, out_fd_;
  const volatile sig_atomic_t* give_up_;
  Kind kind_ = Kind::kStream;
  bool answers_come_ = false;
  std::unique_ptr<Telnet> telnet_;
  std::string queue_;
  size_t queue_sent_ = 0;
  bool broken_ = false;
};

}  // namespace platform::posix
