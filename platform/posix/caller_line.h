#pragma once
// The caller's line: standard input and output as a door meets its caller on a Unix BBS. A
// terminal; a TCP socket, which speaks telnet (commands taken out of the input, unused options
// refused, the window size asked for, a data byte 255 doubled on output); another socket (a
// Unix socket, a socketpair), a plain byte line; or a pipe or a file.
//
// On a socket nothing is ever written that would block: what the line does not take at once
// stays queued here, and the line tells how much it has not yet taken (SIOCOUTQ), so that the
// terminal can hold its updates until the line has drained.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

struct telnet_t;
union telnet_event_t;

namespace platform::posix {

class CallerLine {
 public:
  enum class Kind { kTerminal, kSocket, kTelnet, kOther };
  enum class ReadResult { kData, kNothing, kEnded };

  // The longest subnegotiation taken in; the rest of a longer one is dropped.
  static constexpr size_t kMaxSubnegotiation = 1024;
  // Telnet answers beyond this much queued output are dropped (a peer that does not read).
  static constexpr size_t kMaxQueued = 64 * 1024;

  CallerLine(int in_fd, int out_fd);
  ~CallerLine();
  CallerLine(const CallerLine&) = delete;
  CallerLine& operator=(const CallerLine&) = delete;

  Kind kind() const { return kind_; }
  bool socket() const { return kind_ == Kind::kSocket || kind_ == Kind::kTelnet; }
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
  size_t queued() const { return queue_.size() - queue_sent_; }
  // Bytes sent that the line has not taken: what the socket holds unsent or unacknowledged
  // (for a Unix socket: what its reader has not read) and what is queued here. 0 off a
  // socket.
  size_t unsent() const;
  bool broken() const { return broken_; }
  // A write failed because the program was told to stop while the line took nothing.
  void markBroken() { broken_ = true; }

  // Telnet: whether the answer to the window-size request is still awaited.
  bool windowSizePending() const { return naws_pending_; }
  // Called with each window-size report of the caller's telnet client (rows, columns).
  std::function<void(int rows, int columns)> on_window_size;
  // Asked before a blocking write goes on after a signal: true when it should give up.
  std::function<bool()> give_up;

 private:
  static void onTelnetEvent(telnet_t* telnet, telnet_event_t* event, void* self);
  void telnetEvent(telnet_event_t& event);
  void receiveTelnet(const uint8_t* bytes, size_t n, std::string& data);
  void queue(std::string_view bytes);
  bool writeBlocking(std::string_view bytes);

  int in_fd_, out_fd_;
  Kind kind_ = Kind::kOther;
  telnet_t* telnet_ = nullptr;
  std::string* telnet_data_ = nullptr;  // where the data of the bytes being received goes
  bool naws_pending_ = false;
  bool sending_data_ = false;  // telnet_send of the program's output is under way
  // Where the input stands in telnet's grammar, so that a subnegotiation can be bounded.
  enum class Scan { kData, kIac, kOption, kSb, kSbIac } scan_ = Scan::kData;
  size_t sb_length_ = 0;
  std::string queue_;
  size_t queue_sent_ = 0;
  bool broken_ = false;
};

}  // namespace platform::posix
