// The telnet layer byte by byte: what a client's bytes leave as data, what is answered, and
// the window-size reports; whole and cut at every byte.
#include "platform/posix/telnet.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace platform::posix {
namespace {

struct Received {
  std::string data, answers;
  std::vector<std::pair<int, int>> sizes;  // rows, columns
};

Received receive(const std::string& bytes, bool byte_by_byte) {
  Telnet telnet;
  telnet.takeOutput();  // the opening offers
  Received r;
  auto feed = [&](const std::string& part) {
    telnet.receive(reinterpret_cast<const uint8_t*>(part.data()), part.size(), r.data, 4096);
    r.answers += telnet.takeOutput();
    for (auto size : telnet.takeWindowSizes()) r.sizes.push_back(size);
  };
  if (byte_by_byte) {
    for (char c : bytes) feed(std::string(1, c));
  } else {
    feed(bytes);
  }
  return r;
}

struct Case {
  const char* name;
  std::string in;
  std::string data;
  std::string answers;
  std::vector<std::pair<int, int>> sizes;
};

TEST(Telnet, ClientBytesWholeAndCutAtEveryByte) {
  const std::string naws_80x24("\xff\xfa\x1f\x00\x50\x00\x18\xff\xf0", 9);
  const Case cases[] = {
      {"plain keys", "abc\x1b[A", "abc\x1b[A", "", {}},
      {"IAC IAC is 255",
       "a\xff\xff"
       "b",
       "a\xff"
       "b",
       "",
       {}},
      {"CR NUL and CR LF pass to the key decoder",
       std::string("\r\0\r\n", 4),
       std::string("\r\0\r\n", 4),
       "",
       {}},
      {"commands taken out", "x\xff\xf1y\xff\xf6z", "xyz", "", {}},
      {"unused option asked for: refused", "\xff\xfd\x18q", "q", "\xff\xfc\x18", {}},
      {"unused option offered: refused", "\xff\xfb\x22", "", "\xff\xfe\x22", {}},
      {"an answer to nothing is not answered", "\xff\xfc\x18\xff\xfe\x18", "", "", {}},
      {"window size reported", "\xff\xfb\x1f" + naws_80x24 + "k", "k", "", {{24, 80}}},
      {"window size with a doubled 255",
       std::string("\xff\xfa\x1f\x00\xff\xff\x00\x18\xff\xf0", 10),
       "",
       "",
       {{24, 255}}},
      {"endless subnegotiation dropped to its end",
       "\xff\xfa\xc8" + std::string(5000, 'b') + "\xff\xf0" + "Q",
       "Q",
       "",
       {}},
      {"IAC at the end of input", "a\xff", "a", "", {}},
      {"a subnegotiation of an unused option never reaches libtelnet (compression here)",
       std::string("\xff\xfa\x56\x00\xff\xf0x\x00y", 9),
       std::string("x\0y", 3),
       "",
       {}},
      {"a command inside a subnegotiation ends it",
       "\xff\xfa\x18"
       "ab\xff\xfd\x18z",
       "z",
       "\xff\xfc\x18",
       {}},
  };
  for (const Case& c : cases) {
    for (bool cut : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (cut ? ", cut at every byte" : ""));
      Received r = receive(c.in, cut);
      EXPECT_EQ(r.data, c.data);
      EXPECT_EQ(r.answers, c.answers);
      EXPECT_EQ(r.sizes, c.sizes);
    }
  }
}

TEST(Telnet, OffersAtTheStartAndDoubles255OnOutput) {
  Telnet telnet;
  // WILL ECHO, WILL SGA, DO NAWS.
  EXPECT_EQ(telnet.takeOutput(), "\xff\xfb\x01\xff\xfb\x03\xff\xfd\x1f");
  EXPECT_TRUE(telnet.windowSizePending());
  telnet.send(
      "A\xff"
      "B\r\n");
  EXPECT_EQ(telnet.takeOutput(),
            "A\xff\xff"
            "B\r\n");
  std::string data;
  const std::string refused = "\xff\xfc\x1f";  // WONT NAWS: no size will come
  telnet.receive(reinterpret_cast<const uint8_t*>(refused.data()), refused.size(), data, 4096);
  EXPECT_FALSE(telnet.windowSizePending());
}

TEST(Telnet, AnswersPileUpNoFurtherThanTheRoomGiven) {
  Telnet telnet;
  telnet.takeOutput();
  std::string storm;
  for (int i = 0; i < 1000; ++i) storm += "\xff\xfd\x18";  // DO TTYPE, each refused
  std::string data;
  telnet.receive(reinterpret_cast<const uint8_t*>(storm.data()), storm.size(), data, 30);
  EXPECT_LE(telnet.takeOutput().size(), 30u);
  telnet.send("frame");  // the program's own output is never dropped
  EXPECT_EQ(telnet.takeOutput(), "frame");
}

}  // namespace
}  // namespace platform::posix
