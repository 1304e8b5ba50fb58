#pragma once
// A program whose standard input and output are a socket, with a caller at the other end: a
// Unix stream socket (a plain byte line) or TCP over loopback (where the caller is a telnet
// client), read no faster than a given line speed into the terminal emulator, which answers
// the program's questions, with keys sent at given times. The telnet client here is written
// apart from the program's own telnet code, so that it can witness it.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/terminal_screen.h"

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
    // The program; its standard input and output are the socket, its standard error
    // /dev/null.
    Launch launch;
    // TCP only: when not 0, no program is started; the caller connects to this port of
    // 127.0.0.1, where a listener starts the program for the connection.
    int connect_port = 0;
  };

  explicit SocketCaller(const Options& o);
  ~SocketCaller();
  SocketCaller(const SocketCaller&) = delete;
  SocketCaller& operator=(const SocketCaller&) = delete;

  // The line is made and the program started (or, with connect_port, the listener connected
  // to, tried again for at most ten seconds while it is not up yet); false when the line could
  // not be made.
  bool start();

  // Keys (or any bytes) the caller sends, ms after now.
  void schedule(int after_ms, const std::string& bytes);
  // Sends data bytes to the program (on telnet with 255 doubled).
  void send(const std::string& bytes);
  // Sends bytes as they are (telnet commands too); from_terminal: the emulator's answers,
  // data on telnet.
  void sendRaw(const std::string& bytes, bool from_terminal);

  // Reads at the line's speed and sends the scheduled keys until done() holds, the program's
  // side closed, or timeout_ms passed; done() is asked once more then.
  bool runUntil(const std::function<bool()>& done, int timeout_ms = 20'000);
  void runFor(int ms);
  // The line's speed from now on (0: as fast as it comes).
  void setBytesPerSecond(double rate);
  // Stops reading for a while (a caller whose terminal froze), still sending keys.
  void pauseReading(bool yes) { paused_ = yes; }
  // A flood of keys: data bytes (no 255) repeated until total_bytes went or stopFlood(), sent as
  // fast as the line takes them while the program's output goes on being read.
  void flood(const std::string& pattern, size_t total_bytes);
  void stopFlood();
  bool flooding() const { return flood_left_ > 0; }
  // The flood's bytes sent so far, and the longest time in seconds the program sent nothing
  // while it went on (up to now while it goes on).
  size_t floodSent() const { return flood_sent_; }
  double floodLongestSilence() const;

  // The program's exit status (code, or 128 + signal), after reading what is left (unless
  // reading is paused).
  int finish(int timeout_ms = 20'000);
  // The caller's end goes away: closed, or reset (TCP).
  void hangUp(bool reset = false);

  pid_t pid() const { return process_ ? process_->pid() : -1; }
  // The program's side closed the line.
  bool closed() const { return closed_; }
  const TerminalScreen& screen() const { return screen_; }
  // Every byte received, as it came on the wire, and the data after the telnet commands.
  const std::string& wire() const { return wire_; }
  const std::string& data() const { return data_; }
  // The telnet commands the program sent (each IAC command as its bytes), in order.
  const std::vector<std::string>& commands() const { return commands_; }
  // When the last byte so far arrived.
  Clock::time_point lastByteAt() const { return last_byte_at_; }
  Clock::time_point startedAt() const { return started_; }

  // IAC SB NAWS with the size, IAC SE (a byte 255 in it doubled).
  static std::string windowSize(int rows, int cols);

 private:
  bool step();
  void sendFlood();
  std::string telnet(const char* bytes, size_t n);
  void answer(uint8_t verb, uint8_t option);

  Options o_;
  TerminalScreen screen_;
  std::unique_ptr<Process> process_;
  int fd_ = -1;
  bool connect(int port);

  bool paused_ = false;
  bool closed_ = false;
  bool naws_on_ = false;
  double allowance_ = 0;
  Clock::time_point last_refill_, started_, last_byte_at_;
  std::vector<std::pair<Clock::time_point, std::string>> keys_;
  std::string wire_, data_, command_;
  std::vector<std::string> commands_;
  std::string flood_;  // the flood's pattern repeated to a chunk
  size_t flood_at_ = 0, flood_left_ = 0, flood_sent_ = 0;
  Clock::time_point flood_heard_at_;  // the flood's start, or the program's last bytes since
  Clock::duration flood_silence_{};   // the longest silence of a flood so far
};

}  // namespace hue_test_support
