// The key decoder as a table: every sequence whole, split at every byte boundary, and with the
// pause of a slow link inside it.
#include "platform/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/keyboard.h"
#include "platform/sim/sim_clock.h"
#include "platform/sim/sim_keyboard.h"

namespace platform {
namespace {

using Codes = std::vector<int>;

Codes drain(KeyDecoder& d) {
  Codes out;
  while (d.hasKey()) out.push_back(d.nextKey());
  return out;
}

// Feeds bytes [0, split) at time 0 and the rest gap_ms later, then lets the input end.
Codes decode(const std::string& bytes, size_t split = 0, int64_t gap_ms = 0) {
  KeyDecoder d;
  for (size_t i = 0; i < bytes.size(); ++i) {
    int64_t t = i < split ? 0 : gap_ms;
    d.expire(t);
    d.feed(static_cast<uint8_t>(bytes[i]), t);
  }
  d.expire(gap_ms);
  d.finish();
  return drain(d);
}

using scan::kDown, scan::kEnd, scan::kF1, scan::kF11, scan::kF12, scan::kHome, scan::kLeft,
    scan::kPgDn, scan::kPgUp, scan::kRight, scan::kUp;
constexpr uint8_t kIns = scan::kInsert, kDel = scan::kDelete;

struct Case {
  std::string bytes;
  Codes codes;
};

const std::vector<Case>& table() {
  static const std::vector<Case> cases = {
      // Ordinary bytes, DEL, the telnet end of line, NUL, bytes above 127.
      {"a", {'a'}},
      {"Z", {'Z'}},
      {"\x01", {1}},
      {"~", {'~'}},
      {"\x7f", {8}},
      {"\x08", {8}},
      {"\r", {13}},
      {"\r\n", {13}},
      {std::string("\r\0", 2), {13}},
      {"\r\r", {13, 13}},
      {"\n", {10}},
      {std::string("\0", 1), {}},
      {"\x80\xb3\xff", {0x80, 0xB3, 0xFF}},
      // Cursor keys, ANSI and application forms.
      {"\x1b[A", {0, kUp}},
      {"\x1b[B", {0, kDown}},
      {"\x1b[C", {0, kRight}},
      {"\x1b[D", {0, kLeft}},
      {"\x1bOA", {0, kUp}},
      {"\x1bOB", {0, kDown}},
      {"\x1bOC", {0, kRight}},
      {"\x1bOD", {0, kLeft}},
      {"\x1b[H", {0, kHome}},
      {"\x1b[F", {0, kEnd}},
      {"\x1bOH", {0, kHome}},
      {"\x1bOF", {0, kEnd}},
      // The VT220 editing keys.
      {"\x1b[1~", {0, kHome}},
      {"\x1b[2~", {0, kIns}},
      {"\x1b[3~", {0, kDel}},
      {"\x1b[4~", {0, kEnd}},
      {"\x1b[5~", {0, kPgUp}},
      {"\x1b[6~", {0, kPgDn}},
      // Function keys.
      {"\x1bOP", {0, kF1}},
      {"\x1bOQ", {0, kF1 + 1}},
      {"\x1bOR", {0, kF1 + 2}},
      {"\x1bOS", {0, kF1 + 3}},
      {"\x1b[11~", {0, kF1}},
      {"\x1b[12~", {0, kF1 + 1}},
      {"\x1b[13~", {0, kF1 + 2}},
      {"\x1b[14~", {0, kF1 + 3}},
      {"\x1b[15~", {0, kF1 + 4}},
      {"\x1b[17~", {0, kF1 + 5}},
      {"\x1b[18~", {0, kF1 + 6}},
      {"\x1b[19~", {0, kF1 + 7}},
      {"\x1b[20~", {0, kF1 + 8}},
      {"\x1b[21~", {0, kF1 + 9}},
      {"\x1b[23~", {0, kF11}},
      {"\x1b[24~", {0, kF12}},
      // The Linux console's F1..F5.
      {"\x1b[[A", {0, kF1}},
      {"\x1b[[B", {0, kF1 + 1}},
      {"\x1b[[C", {0, kF1 + 2}},
      {"\x1b[[D", {0, kF1 + 3}},
      {"\x1b[[E", {0, kF1 + 4}},
      // BBS terminals.
      {"\x1b[K", {0, kEnd}},
      {"\x1b[V", {0, kPgUp}},
      {"\x1b[U", {0, kPgDn}},
      {"\x1b[@", {0, kIns}},
      // Modifiers give the plain key.
      {"\x1b[1;5A", {0, kUp}},
      {"\x1b[1;2D", {0, kLeft}},
      {"\x1b[1;2P", {0, kF1}},
      {"\x1b[3;5~", {0, kDel}},
      {"\x1b[15;2~", {0, kF1 + 4}},
      {"\x1b[24;8~", {0, kF12}},
      // Sequences not in the table are swallowed whole.
      {"\x1b[Z", {}},
      {"\x1b[200~", {}},
      {"\x1b[?1;2c", {}},
      {"\x1b[24;80R", {}},
      {"\x1b[I", {}},
      {"\x1b[<0;12;5M", {}},
      {"\x1bOx", {}},
      {"\x1b[[Z", {}},
      {"\x1b[99999999999999999999999999999999999999~", {}},
      // Keys around sequences.
      {"a\x1b[Bb", {'a', 0, kDown, 'b'}},
      {"\x1b[Zq", {'q'}},
      {"\x1b[A\x1b[A", {0, kUp, 0, kUp}},
      // ESC then a byte that starts no sequence: ESC, then that key.
      {"\x1bx", {27, 'x'}},
      {"\x1b\r", {27, 13}},
      {"\x1b\x7f", {27, 8}},
      {"\x1b\x1b", {27, 27}},
      {"\x1b\x1b[A", {27, 0, kUp}},
      // ESC at the end of the input.
      {"\x1b", {27}},
      {"q\x1b", {'q', 27}},
      // A control byte breaks a sequence off; the byte counts afresh.
      {"\x1b[\r", {13}},
      {"\x1b[1\x1b[B", {0, kDown}},
      // A sequence cut off by the end of the input is dropped.
      {"\x1b[", {}},
      {"\x1b[1;", {}},
  };
  return cases;
}

std::string show(const std::string& bytes) {
  std::string out;
  for (char c : bytes) {
    auto b = static_cast<uint8_t>(c);
    if (b < 0x20 || b >= 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02x", b);
      out += buf;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

TEST(KeyDecoder, TableWholeAndSplitAtEveryByte) {
  for (const Case& c : table()) {
    EXPECT_EQ(decode(c.bytes), c.codes) << show(c.bytes);
    for (size_t split = 1; split < c.bytes.size(); ++split) {
      // A quick split (a packet boundary) changes nothing.
      EXPECT_EQ(decode(c.bytes, split, 100), c.codes) << show(c.bytes) << " split " << split;
    }
  }
}

TEST(KeyDecoder, SlowLinkPausesInsideASequenceChangeNothing) {
  for (const Case& c : table()) {
    for (size_t split = 1; split < c.bytes.size(); ++split) {
      std::string head = c.bytes.substr(0, split);
      // A pause right after a lone ESC or a CR is where it matters: the ESC stands alone and
      // a late LF is a key of its own. Everywhere else 300 ms change nothing.
      Codes want = c.codes;
      KeyDecoder probe;
      for (char b : head) probe.feed(static_cast<uint8_t>(b), 0);
      bool lone_escape_or_return =
          probe.pending() && probe.deadlineMs() == KeyDecoder::kLoneEscapeMs;
      if (lone_escape_or_return) {
        Codes first = decode(head);
        Codes rest = decode(c.bytes.substr(split));
        want = first;
        want.insert(want.end(), rest.begin(), rest.end());
      }
      EXPECT_EQ(decode(c.bytes, split, 300), want) << show(c.bytes) << " split " << split;
    }
  }
}

TEST(KeyDecoder, LoneEscapeWaitsItsTime) {
  KeyDecoder d;
  d.feed(27, 1000);
  EXPECT_TRUE(d.pending());
  EXPECT_EQ(d.deadlineMs(), 1000 + KeyDecoder::kLoneEscapeMs);
  d.expire(1249);
  EXPECT_FALSE(d.hasKey());
  d.expire(1250);
  EXPECT_EQ(drain(d), Codes{27});
  EXPECT_FALSE(d.pending());
  // A late '[' and 'A' are keys of their own.
  d.feed('[', 1400);
  d.feed('A', 1400);
  EXPECT_EQ(drain(d), (Codes{'[', 'A'}));
}

TEST(KeyDecoder, LateLineFeedAfterReturnIsAKey) {
  KeyDecoder d;
  d.feed('\r', 0);
  d.feed('\n', 300);  // Ctrl-J typed later, not the end of line of a telnet client
  EXPECT_EQ(drain(d), (Codes{13, 10}));
}

TEST(KeyDecoder, IncompleteSequenceIsDroppedAfterItsGap) {
  KeyDecoder d;
  d.feed(27, 0);
  d.feed('[', 10);
  d.expire(10 + KeyDecoder::kSequenceGapMs - 1);
  EXPECT_TRUE(d.pending());
  d.expire(10 + KeyDecoder::kSequenceGapMs);
  EXPECT_FALSE(d.pending());
  EXPECT_FALSE(d.hasKey());
}

TEST(KeyDecoder, EveryByteValueIsSafe) {
  // Each byte alone, and each after ESC and after ESC [: never more than three codes, never a
  // lone 0 without its scan code.
  for (int b = 0; b < 256; ++b) {
    for (std::string prefix : {"", "\x1b", "\x1b[", "\x1bO", "\x1b[[", "\x1b[1;"}) {
      Codes codes = decode(prefix + static_cast<char>(b));
      EXPECT_LE(codes.size(), 3u) << show(prefix) << " " << b;
      for (size_t i = 0; i < codes.size(); ++i) {
        if (codes[i] == 0) {
          ASSERT_LT(i + 1, codes.size()) << show(prefix) << " " << b;
          ++i;
        }
      }
    }
  }
}

TEST(SimKeyboard, BytesGoThroughTheDecoder) {
  sim::SimClock clock;
  sim::SimKeyboard keyboard(clock);
  keyboard.pushBytes("\x1b[Ax", 0);
  ASSERT_EQ(keyboard.inputStatus(), InputStatus::kReady);
  EXPECT_EQ(keyboard.readKey(), 0);
  EXPECT_EQ(keyboard.readKey(), kUp);
  EXPECT_EQ(keyboard.readKey(), 'x');
  // A lone ESC becomes the key once the clock has passed its deadline.
  keyboard.pushBytes("\x1b", clock.nowMs());
  int checks = 0;
  while (keyboard.inputStatus() == InputStatus::kNone) ++checks;
  EXPECT_GE(clock.nowMs(), KeyDecoder::kLoneEscapeMs);
  EXPECT_GT(checks, 0);
  EXPECT_EQ(keyboard.readKey(), 27);
}

}  // namespace
}  // namespace platform
