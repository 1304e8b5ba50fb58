#pragma once
// The telnet protocol of a caller's TCP connection, through libtelnet, without the socket: the
// bytes received go in and come out as the caller's data, the program's output goes in and
// comes out as bytes to send. Commands and subnegotiations are taken out of the input (a
// subnegotiation of an option the door does not use is dropped, the window size's is
// bounded), IAC IAC is the data byte 255, options the door does not use are
// refused and never answered twice in a row (RFC 1143), the client is asked for its window
// size and every report of it is kept until taken, and a byte 255 of the output is doubled.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct telnet_t;
union telnet_event_t;

namespace platform::posix {

class Telnet {
 public:
  // The longest subnegotiation taken in; the rest of a longer one is dropped.
  static constexpr size_t kMaxSubnegotiation = 1024;

  // Offers echo and suppress-go-ahead and asks for the window size: the bytes to send first.
  Telnet();
  // False when libtelnet could not set up (no memory): nothing is passed through then.
  bool ok() const { return telnet_ != nullptr; }
  ~Telnet();
  Telnet(const Telnet&) = delete;
  Telnet& operator=(const Telnet&) = delete;

  // Takes bytes received; appends the caller's data to data. Answers to the client's
  // negotiation join the output, as long as it stays below answer_room bytes.
  void receive(const uint8_t* bytes, size_t n, std::string& data, size_t answer_room);
  // The program's output, with every 255 doubled, joins the output.
  void send(std::string_view bytes);
  // The bytes to send, taken once.
  std::string takeOutput();

  // Whether the answer to the window-size request is still awaited.
  bool windowSizePending() const { return naws_pending_; }
  // The client's window-size reports (rows, columns) since the last call, in order.
  std::vector<std::pair<int, int>> takeWindowSizes();

 private:
  static void onEvent(telnet_t* telnet, telnet_event_t* event, void* self);
  void event(telnet_event_t& event);
  // The input sorted out byte by byte before libtelnet sees it (receive).
  void scanByte(uint8_t b, std::string& pass);
  void afterIac(uint8_t b, std::string& pass);
  void inSubnegotiation(uint8_t b, std::string& pass);

  telnet_t* telnet_ = nullptr;
  std::string* data_ = nullptr;  // where the data of the bytes being received goes
  std::string output_;
  std::vector<std::pair<int, int>> window_sizes_;
  size_t answer_room_ = 0;
  bool sending_data_ = false;  // the program's own output is going through
  bool naws_pending_ = true;
  // Where the input stands in telnet's grammar, so that subnegotiations can be sorted out and
  // bounded before libtelnet sees them.
  enum class Scan {
    kData,
    kIac,
    kOption,
    kSbOption,
    kSb,
    kSbIac,
    kSbDrop,
    kSbDropIac
  } scan_ = Scan::kData;
  size_t sb_length_ = 0;
  uint8_t verb_ = 0;  // WILL, WONT, DO or DONT before an option byte
};

}  // namespace platform::posix
