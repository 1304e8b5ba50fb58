#include "platform/posix/telnet.h"

// libtelnet's header uses size_t without including its definition (cstddef, above).
#include <libtelnet.h>

namespace platform::posix {

namespace {

constexpr uint8_t kIac = 255;
constexpr uint8_t kSb = 250;
constexpr uint8_t kSe = 240;
constexpr uint8_t kWill = 251, kWont = 252, kDont = 254;
constexpr uint8_t kNaws = 31;

// The options the door uses: it echoes (so the client does not), it suppresses go-ahead both
// ways, it takes 8-bit binary when offered, and it wants the client's window size. Every
// other option is refused.
const telnet_telopt_t kOptions[] = {
    {TELNET_TELOPT_ECHO, TELNET_WILL, TELNET_DONT},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_NAWS, TELNET_WONT, TELNET_DO},
    {-1, 0, 0},
};

}  // namespace

Telnet::Telnet() {
  telnet_ = telnet_init(kOptions, onEvent, 0, this);
  if (telnet_ == nullptr) return;
  sending_data_ = true;  // the opening offers always go
  telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_ECHO);
  telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_SGA);
  telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_NAWS);
  sending_data_ = false;
}

Telnet::~Telnet() {
  if (telnet_ != nullptr) telnet_free(telnet_);
}

void Telnet::onEvent(telnet_t*, telnet_event_t* event, void* self) {
  static_cast<Telnet*>(self)->event(*event);
}

void Telnet::event(telnet_event_t& e) {
  switch (e.type) {
    case TELNET_EV_DATA:
      if (data_ != nullptr) data_->append(e.data.buffer, e.data.size);
      return;
    case TELNET_EV_SEND:
      // The program's own output always goes; answers to the client's negotiation are dropped
      // when a peer that reads nothing has let too much pile up.
      if (sending_data_ || output_.size() + e.data.size <= answer_room_) {
        output_.append(e.data.buffer, e.data.size);
      }
      return;
    case TELNET_EV_SUBNEGOTIATION:
      if (e.sub.telopt == TELNET_TELOPT_NAWS && e.sub.size == 4) {
        const auto* b = reinterpret_cast<const uint8_t*>(e.sub.buffer);
        int columns = b[0] << 8 | b[1];
        int rows = b[2] << 8 | b[3];
        naws_pending_ = false;
        window_sizes_.emplace_back(rows, columns);
      }
      return;
    default:
      return;  // other commands (NOP, AYT, GA, ...) and warnings change nothing
  }
}

// Passes the bytes to libtelnet, except subnegotiations of options the door does not use
// (none of them reaches libtelnet, which would act on some, such as compression) and the part
// of a window-size subnegotiation beyond kMaxSubnegotiation. The end of a subnegotiation
// (IAC SE) is always seen, so the input after it is read as usual.
void Telnet::receive(const uint8_t* bytes, size_t n, std::string& data, size_t answer_room) {
  std::string pass;
  pass.reserve(n);
  for (size_t i = 0; i < n; ++i) scanByte(bytes[i], pass);
  if (telnet_ == nullptr) return;
  data_ = &data;
  answer_room_ = answer_room;
  telnet_recv(telnet_, pass.data(), pass.size());
  data_ = nullptr;
}

// One byte of the input, by where the input stands; what libtelnet is to see goes to pass.
void Telnet::scanByte(uint8_t b, std::string& pass) {
  switch (scan_) {
    case Scan::kData:
      if (b == kIac) {
        scan_ = Scan::kIac;  // passed on with what follows
      } else {
        pass.push_back(static_cast<char>(b));
      }
      return;
    case Scan::kIac:
      afterIac(b, pass);
      return;
    case Scan::kOption:
      // A client that will not report its size: libtelnet tells nothing of it.
      if (verb_ == kWont && b == kNaws) naws_pending_ = false;
      scan_ = Scan::kData;
      pass.push_back(static_cast<char>(b));
      return;
    case Scan::kSbOption:
      sb_length_ = 0;
      if (b == kNaws) {
        scan_ = Scan::kSb;
        pass.append({static_cast<char>(kIac), static_cast<char>(kSb), static_cast<char>(b)});
      } else {
        scan_ = b == kIac ? Scan::kSbDropIac : Scan::kSbDrop;
      }
      return;
    case Scan::kSb:
    case Scan::kSbDrop:
    case Scan::kSbIac:
    case Scan::kSbDropIac:
      inSubnegotiation(b, pass);
      return;
  }
}

// The byte after an IAC outside a subnegotiation.
void Telnet::afterIac(uint8_t b, std::string& pass) {
  if (b == kSb) {
    scan_ = Scan::kSbOption;
  } else if (b >= kWill && b <= kDont) {
    scan_ = Scan::kOption;
    verb_ = b;
    pass.push_back(static_cast<char>(kIac));
    pass.push_back(static_cast<char>(b));
  } else {
    // IAC IAC (a data byte 255) or a command of two bytes.
    scan_ = Scan::kData;
    pass.push_back(static_cast<char>(kIac));
    pass.push_back(static_cast<char>(b));
  }
}

// A byte inside a subnegotiation: the window size's passed on up to its bound, any other's
// dropped, until IAC SE or another command ends it.
void Telnet::inSubnegotiation(uint8_t b, std::string& pass) {
  const bool passing = scan_ == Scan::kSb || scan_ == Scan::kSbIac;
  if (scan_ == Scan::kSb || scan_ == Scan::kSbDrop) {
    if (b == kIac) {
      scan_ = passing ? Scan::kSbIac : Scan::kSbDropIac;
    } else if (passing && ++sb_length_ <= kMaxSubnegotiation) {
      pass.push_back(static_cast<char>(b));
    }
    return;
  }
  if (b == kIac) {
    scan_ = passing ? Scan::kSb : Scan::kSbDrop;
    if (passing && ++sb_length_ <= kMaxSubnegotiation) pass.append({'\xff', '\xff'});
  } else if (b == kSe) {
    scan_ = Scan::kData;
    if (passing) pass.append({'\xff', static_cast<char>(kSe)});
  } else {
    // A command inside a subnegotiation ends it; libtelnet then reads the command.
    if (passing) pass.append({'\xff', static_cast<char>(kSe)});
    afterIac(b, pass);
  }
}

void Telnet::send(std::string_view bytes) {
  if (telnet_ == nullptr) return;
  sending_data_ = true;
  telnet_send(telnet_, bytes.data(), bytes.size());  // comes back as SEND events
  sending_data_ = false;
}

std::vector<std::pair<int, int>> Telnet::takeWindowSizes() {
  std::vector<std::pair<int, int>> sizes;
  sizes.swap(window_sizes_);
  return sizes;
}

std::string Telnet::takeOutput() {
  std::string out;
  out.swap(output_);
  return out;
}

}  // namespace platform::posix
