// HUEWARD with a socket as its standard input and output, as a BBS hands a door its caller:
// a Unix stream socket read at 2,400 bps, TCP over loopback with a telnet client that reports
// its window size, telnet commands mixed with the keys, a peer that stops reading, and one that
// resets the connection.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/door_dir.h"
#include "tests/support/proc_figures.h"
#include "tests/support/process.h"
#include "tests/support/socket_caller.h"
#include "tests/support/temp_dir.h"
#include "tests/support/user_files.h"

namespace {

namespace fs = std::filesystem;
using namespace hue_test_support;
using Clock = std::chrono::steady_clock;

// The title carries a byte 255 (code page 437's blank), which telnet must double.
constexpr const char* kConfig =
    "; socket test\nTest\xff"
    "BBS\n\n\n7 15 1 11 14 10 12 13 12 3 14\n";

SocketCaller::Options doorOn(const DoorDir& dir, SocketCaller::Line line,
                             std::vector<std::string> args = {}) {
  SocketCaller::Options o;
  o.line = line;
  o.launch.argv = {dir.path("HUEWARD")};
  o.launch.argv.insert(o.launch.argv.end(), args.begin(), args.end());
  o.launch.env = {{"TERM", "xterm"}, {"LANG", "C.UTF-8"}, {"COMSPEC", "/bin/true"}};
  o.launch.unset_env = {"LC_ALL", "LC_CTYPE", "LINES", "COLUMNS"};
  return o;
}

bool firstScreen(const SocketCaller& caller) {
  return caller.screen().shows(22, "Press ESC when done") && caller.screen().shows(25, "SYSOP");
}

double secondsBetween(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

class SocketProgram : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(fs::exists(program("HUEWARD"))) << "HUEWARD not built"; }
};

// Sixty keys at 30 a second: 59 Spaces from Lt Gray (7), 66 mod 16 is Green, then Down. The
// screen passes through every color on the way, but shows item 2 selected only at the end.
void thirtyKeysASecondForTwoSeconds(SocketCaller& caller) {
  for (int i = 0; i < 59; ++i) caller.schedule(i * 1000 / 30, " ");
  caller.schedule(59 * 1000 / 30, "\x1b[B");
}

bool settledOnGreenAndItemTwo(const SocketCaller& caller) {
  VTermScreenCell selected = caller.screen().cell(10, 38);
  return caller.screen().shows(9, " Green      ") && VTERM_COLOR_IS_INDEXED(&selected.bg) &&
         selected.bg.indexed.idx == 4;
}

bool settledOnCyan(const SocketCaller& caller) {
  VTermScreenCell sample = caller.screen().cell(9, 59);
  return caller.screen().shows(9, " Cyan       ") && VTERM_COLOR_IS_INDEXED(&sample.fg) &&
         sample.fg.indexed.idx == 6 && !sample.attrs.bold;
}

// The door on a slow line: after its first screen the line takes bytes_per_second, the caller
// holds keys for two seconds, and the screen must show their end within bound_seconds of the
// last key; ESC then ends the door with exit code 0.
void settlesWithin(const SocketCaller::Options& options, int bytes_per_second,
                   double bound_seconds) {
  SocketCaller caller(options);
  ASSERT_TRUE(caller.start());
  ASSERT_TRUE(caller.runUntil([&] { return firstScreen(caller); }));
  caller.runFor(300);
  caller.setBytesPerSecond(bytes_per_second);
  thirtyKeysASecondForTwoSeconds(caller);
  Clock::time_point last_key = Clock::now() + std::chrono::milliseconds(59 * 1000 / 30);
  ASSERT_TRUE(caller.runUntil([&] { return settledOnGreenAndItemTwo(caller); }, 30'000));
  EXPECT_LE(secondsBetween(last_key, Clock::now()), bound_seconds);
  caller.send("\x1b");
  EXPECT_EQ(caller.finish(), 0);
}

TEST_F(SocketProgram, UnixSocketAt2400BpsSettlesWithinASecondOfTheLastKey) {
  DoorDir dir{kConfig};
  ASSERT_NO_FATAL_FAILURE(settlesWithin(doorOn(dir, SocketCaller::Line::kUnix), 240, 1.0));
  EXPECT_EQ(dir.userFile().records.at(0).colors.at(0), 2);
}

TEST_F(SocketProgram, TcpAt9600BpsWithASmallReceiveBufferSettlesWithinTwoSeconds) {
  DoorDir dir{kConfig};
  SocketCaller::Options o = doorOn(dir, SocketCaller::Line::kTcp);
  o.receive_buffer = 1024;
  settlesWithin(o, 960, 2.0);
}

// A caller whose client reads slowly (200 bytes every 100 ms, a receive buffer of 2 KB), with
// seconds of screens on the line when the door's last message comes: the failure line after two
// Ctrl-R and ESC (HUEPUSH fails: no CONFIG.SL2), and the time-limit message after the first
// screen. Each goes out after what the line holds, and the door waits for the line to take it:
// the caller sees it for the 2 seconds of its hold, not for the moment before the end clears it.
TEST_F(SocketProgram, LastMessagesReachASlowReaderAndStayTheirTime) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int row;
    std::string message;
  };
  for (const Case& c : {Case{"failure line", {}, 24, "Your colors could not be stored (code 3)."},
                        Case{"time limit", {"/M0"}, 3, "Time limit reached!"}}) {
    SCOPED_TRACE(c.name);
    TempDir host;
    DoorDir dir{kConfig, {"HUEWARD", "HUEPUSH"}};
    SocketCaller::Options o = doorOn(dir, SocketCaller::Line::kTcp, c.args);
    o.launch.env["COMSPEC"] = "/bin/sh";
    o.launch.env["SLBBS"] = host.path();
    o.receive_buffer = 2048;
    SocketCaller caller(o);
    ASSERT_TRUE(caller.start());
    if (c.args.empty()) {
      ASSERT_TRUE(caller.runUntil([&] { return firstScreen(caller); }));
      caller.runFor(300);
      caller.setBytesPerSecond(2000);
      caller.send("\x12 \x12");
      caller.schedule(100, "\x1b");
    } else {
      caller.setBytesPerSecond(2000);
    }
    ASSERT_TRUE(caller.runUntil([&] { return caller.screen().shows(c.row, c.message); }, 30'000))
        << caller.screen().rowText(c.row);
    Clock::time_point shown = Clock::now();
    ASSERT_TRUE(caller.runUntil([&] { return !caller.screen().shows(c.row, c.message); }, 30'000));
    EXPECT_GE(secondsBetween(shown, Clock::now()), 1.5);
    EXPECT_EQ(caller.finish(30'000), 0);
    EXPECT_TRUE(caller.screen().blank(25));  // the end came after it
    EXPECT_EQ(dir.userFile().size, kUserCountBytes + kUserRecordBytes);
  }
}

TEST_F(SocketProgram, TelnetCommandsAmongTheKeysChangeNothingButTheSize) {
  // The same keys without telnet commands, for the screen to compare with.
  const std::string keys = "\x1b[B  \r\n\x1b[B";  // Down, two Spaces, Return, Down
  std::vector<std::string> plain_rows;
  {
    DoorDir dir{kConfig};
    SocketCaller::Options o = doorOn(dir, SocketCaller::Line::kTcp);
    o.launch.env["LANG"] = "C";
    o.utf8 = false;
    SocketCaller caller(o);
    ASSERT_TRUE(caller.start());
    ASSERT_TRUE(caller.runUntil([&] { return firstScreen(caller); }));
    caller.send(keys);
    caller.runFor(500);
    for (int r = 1; r <= 25; ++r) plain_rows.push_back(caller.screen().rowText(r));
  }
  DoorDir dir{kConfig};
  SocketCaller::Options o = doorOn(dir, SocketCaller::Line::kTcp);
  o.rows = 30;
  o.cols = 100;  // reported later, by a window-size report among the keys
  o.answer_window_size = false;
  o.launch.env["LANG"] = "C";  // code page 437 bytes, the title's 255 among them
  o.utf8 = false;
  SocketCaller caller(o);
  ASSERT_TRUE(caller.start());
  // No answer to DO NAWS: the door asks the terminal, whose emulator is 100x30.
  ASSERT_TRUE(caller.runUntil([&] { return firstScreen(caller); }));
  const std::string nop = "\xff\xf1", do_ttype = "\xff\xfd\x18", will_linemode = "\xff\xfb\x22";
  const std::string wont_ttype = "\xff\xfc\x18";          // an answer to nothing: never answered
  caller.sendRaw("\x1b[" + nop + "B" + do_ttype, false);  // a command inside an escape sequence
  caller.sendRaw(" " + will_linemode + SocketCaller::windowSize(24, 80), false);
  caller.sendRaw(" " + wont_ttype + std::string("\r\0", 2), false);  // CR NUL: one Return
  caller.sendRaw(SocketCaller::windowSize(30, 100) + "\x1b[B", false);
  caller.runFor(800);
  for (int r = 1; r <= 25; ++r)
    EXPECT_EQ(caller.screen().rowText(r).substr(0, 80), plain_rows[r - 1]) << r;
  // Outside the 80x25 area of the 100x30 window nothing is left drawn.
  for (int r = 1; r <= 30; ++r) {
    std::string outside =
        r <= 25 ? caller.screen().rowText(r).substr(80) : caller.screen().rowText(r);
    EXPECT_EQ(outside.find_first_not_of(' '), std::string::npos) << r;
  }
  // Each unused option refused once, nothing answered twice; the byte 255 doubled.
  auto count = [&](const std::string& cmd) {
    return std::count(caller.commands().begin(), caller.commands().end(), cmd);
  };
  EXPECT_EQ(count("\xff\xfc\x18"), 1);  // WONT TTYPE
  EXPECT_EQ(count("\xff\xfe\x22"), 1);  // DONT LINEMODE
  EXPECT_EQ(count("\xff\xfd\x1f"), 1);  // DO NAWS, asked once
  EXPECT_NE(caller.wire().find("Test\xff\xff"), std::string::npos);
  EXPECT_EQ(caller.data().find("Test\xff\xff"), std::string::npos);
  caller.sendRaw("\xff\xff", false);  // a data byte 255 is no key of the editor
  caller.send("\x1b");
  EXPECT_EQ(caller.finish(), 0);
}

// The caller's telnet client reports 80x24 after the first screen (its window made smaller): the
// door draws the screen again once for 24 rows, the editor whole on them, the status line no
// longer sent.
TEST_F(SocketProgram, TelnetWindowOf24RowsAfterTheFirstScreen) {
  DoorDir dir{kConfig};
  SocketCaller caller(doorOn(dir, SocketCaller::Line::kTcp));  // reports 80x25 at once
  ASSERT_TRUE(caller.start());
  ASSERT_TRUE(caller.runUntil([&] { return firstScreen(caller); }));
  caller.runFor(300);
  std::vector<std::string> editor;
  for (int r = 1; r <= 23; ++r) editor.push_back(caller.screen().rowText(r));
  size_t first_screen = caller.data().size();
  caller.sendRaw(SocketCaller::windowSize(24, 80), false);
  caller.runFor(1000);
  size_t drawn_again = caller.data().size() - first_screen;
  for (int r = 1; r <= 23; ++r) EXPECT_EQ(caller.screen().rowText(r), editor[r - 1]) << r;
  EXPECT_EQ(caller.screen().rowText(24), std::string(80, ' '));
  EXPECT_GT(drawn_again, first_screen / 2);
  EXPECT_LT(drawn_again, first_screen * 5 / 4);  // once
  caller.runFor(300);
  EXPECT_EQ(caller.data().size(), first_screen + drawn_again);
  caller.send("\x1b[B");  // and the editor goes on
  ASSERT_TRUE(
      caller.runUntil([&] { return TerminalScreen::isAnsi(caller.screen().cell(10, 38).bg, 4); }));
  caller.send("\x1b");
  EXPECT_EQ(caller.finish(), 0);
}

TEST_F(SocketProgram, TelnetSequencesCutAtEveryByteAndAnEndlessSubnegotiation) {
  DoorDir dir{kConfig};
  SocketCaller caller(doorOn(dir, SocketCaller::Line::kTcp));
  ASSERT_TRUE(caller.start());
  ASSERT_TRUE(caller.runUntil([&] { return firstScreen(caller); }));
  long rss_before = statusValue(caller.pid(), "VmRSS:");
  // Down as an escape sequence, with commands and a window-size report, one byte at a time.
  std::string cut =
      "\x1b"
      "\xff\xf1"
      "["
      "\xff\xfd\x05"
      "B" +
      SocketCaller::windowSize(25, 80);
  for (char c : cut) {
    caller.sendRaw(std::string(1, c), false);
    caller.runFor(15);
  }
  // A subnegotiation of 2 MB, then its end, then a key: the key counts, nothing else does.
  std::string endless = "\xff\xfa\xc8";
  caller.sendRaw(endless, false);
  std::string junk(64 * 1024, 'b');  // 'b' would change the colors, were it read as keys
  for (int i = 0; i < 32; ++i) {
    caller.sendRaw(junk, false);
    caller.runFor(5);
  }
  caller.sendRaw("\xff\xf0 ", false);
  ASSERT_TRUE(caller.runUntil([&] { return caller.screen().shows(10, " Black      "); }));
  long rss_after = statusValue(caller.pid(), "VmRSS:");
#ifndef __SANITIZE_ADDRESS__  // the sanitizer's allocator keeps what was freed a while
  EXPECT_LT(rss_after - rss_before, 1024);  // kB: the 2 MB were not kept
#else
  (void)rss_before, (void)rss_after;
#endif
  caller.sendRaw("\xff", false);  // IAC at the end of the input
  caller.hangUp();
  EXPECT_EQ(caller.finish(), 0);
  UserFileView dat = dir.userFile();
  ASSERT_EQ(dat.size, kUserCountBytes + kUserRecordBytes);
  EXPECT_EQ(dat.records[0].colors[1], 0);  // item 2: White, one Space: Black
}

TEST_F(SocketProgram, OptionStormIsAnsweredWithoutLoopsAndTheDoorKeepsUp) {
  DoorDir dir{kConfig};
  SocketCaller caller(doorOn(dir, SocketCaller::Line::kTcp));
  ASSERT_TRUE(caller.start());
  ASSERT_TRUE(caller.runUntil([&] { return firstScreen(caller); }));
  std::string storm;
  for (int i = 0; i < 5000; ++i) {
    storm += "\xff\xfd\x01\xff\xfe\x01";  // DO ECHO, DONT ECHO: each a change the door answers
    storm += "\xff\xfc\x18\xff\xfe\x18";  // answers to questions never asked: not answered
  }
  caller.sendRaw(storm, false);
  caller.send(" ");
  ASSERT_TRUE(caller.runUntil([&] { return caller.screen().shows(9, " Dk Gray    "); }));
  caller.runFor(300);
  size_t answers = caller.commands().size();
  EXPECT_LE(answers, 2u * 5000 + 10);  // one answer per change, none for the rest
  caller.runFor(300);
  EXPECT_EQ(caller.commands().size(), answers);  // and nothing more: no loop
  caller.send("\x1b");
  EXPECT_EQ(caller.finish(), 0);
}

// A flood of keys over telnet for three seconds, Space and Down as fast as the door takes
// them: the caller's screen keeps coming while they do (an update at least every 0.1 s), the
// door's processor time per MB of keys stays small, and the door goes on to end at ESC.
TEST_F(SocketProgram, FloodOfKeysOverTelnetKeepsTheScreenComingAtLittleCost) {
  DoorDir dir{kConfig};
  SocketCaller caller(doorOn(dir, SocketCaller::Line::kTcp));
  ASSERT_TRUE(caller.start());
  ASSERT_TRUE(caller.runUntil([&] { return firstScreen(caller); }));
  caller.runFor(300);
  double cpu_before = cpuSeconds(caller.pid());
  caller.flood(" \x1b[B", SIZE_MAX);
  caller.runFor(3000);
  caller.stopFlood();
  EXPECT_LT(caller.floodLongestSilence(), 1.0);
  double mb = static_cast<double>(caller.floodSent()) / 1e6;
  // The keys in the line handled: on a busy machine the door may work through megabytes of
  // them for a long while after the flood, sending updates as it goes.
  ASSERT_TRUE(caller.runUntil(
      [&] {
        return std::chrono::duration<double>(Clock::now() - caller.lastByteAt()).count() > 0.5;
      },
      180'000));
  double cpu_per_mb = (cpuSeconds(caller.pid()) - cpu_before) / mb;
#ifndef __SANITIZE_ADDRESS__   // the sanitizers' own cost is many times the door's
  EXPECT_LT(cpu_per_mb, 1.0);  // the target is 0.1 s (make bench)
#else
  (void)cpu_per_mb;
#endif
  caller.send("\x1b");
  EXPECT_EQ(caller.finish(), 0);
  EXPECT_EQ(dir.userFile().size, kUserCountBytes + kUserRecordBytes);
}

TEST_F(SocketProgram, UnixSocketIsAPlainByteLine) {
  DoorDir dir{kConfig};
  SocketCaller::Options o = doorOn(dir, SocketCaller::Line::kUnix);
  o.launch.env["LANG"] = "C";
  o.utf8 = false;
  SocketCaller caller(o);
  ASSERT_TRUE(caller.start());
  ASSERT_TRUE(caller.runUntil([&] { return firstScreen(caller); }));
  EXPECT_EQ(caller.wire().find("\xff\xfd\x1f"), std::string::npos);  // no telnet at all
  EXPECT_NE(caller.wire().find("Test\xff"
                               "BBS"),
            std::string::npos);  // 255 sent once
  caller.send("\x1b");
  EXPECT_EQ(caller.finish(), 0);
}

TEST_F(SocketProgram, PeerThatStopsReadingHoldsTheUpdatesWithoutSpinning) {
  DoorDir dir{kConfig};
  SocketCaller::Options o = doorOn(dir, SocketCaller::Line::kUnix);
  o.launch.env["LINES"] = "25";
  SocketCaller caller(o);
  ASSERT_TRUE(caller.start());
  ASSERT_TRUE(caller.runUntil([&] { return firstScreen(caller); }));
  caller.runFor(200);
  double cpu_before = cpuSeconds(caller.pid());
  caller.pauseReading(true);
  // 300 keys while nothing is read: every update but the first is held in the model.
  for (int i = 0; i < 300; ++i) caller.schedule(i * 10, " ");
  caller.runFor(3500);
  EXPECT_LT(cpuSeconds(caller.pid()) - cpu_before, 1.0);
  caller.pauseReading(false);
  // 7 + 300 = 307, 307 mod 16 = 3: Cyan, as soon as the line takes it.
  ASSERT_TRUE(caller.runUntil([&] { return settledOnCyan(caller); }, 5000));
  caller.send("\x1b");
  EXPECT_EQ(caller.finish(), 0);
}

TEST_F(SocketProgram, TimeLimitEndsTheDoorOfAPeerThatReadsNothing) {
  DoorDir dir{kConfig};
  SocketCaller::Options o = doorOn(dir, SocketCaller::Line::kUnix, {"/M0"});
  o.launch.env["LINES"] = "25";
  SocketCaller caller(o);
  caller.pauseReading(true);
  ASSERT_TRUE(caller.start());
  auto start = Clock::now();
  // The door ends by itself: the message is held its 2 s, the last write waits a bounded time.
  EXPECT_EQ(caller.finish(20'000), 0);
  EXPECT_GE(secondsBetween(start, Clock::now()), 2.0);
  EXPECT_LT(secondsBetween(start, Clock::now()), 10.0);
  EXPECT_EQ(dir.userFile().size, kUserCountBytes + kUserRecordBytes);
}

TEST_F(SocketProgram, ConnectionResetMidUpdateIsTheCallerGone) {
  DoorDir dir{kConfig};
  SocketCaller::Options o = doorOn(dir, SocketCaller::Line::kTcp, {"/Ureset"});
  o.bytes_per_second = 960;
  SocketCaller caller(o);
  ASSERT_TRUE(caller.start());
  caller.runFor(500);  // part of the first screen
  caller.hangUp(true);
  EXPECT_EQ(caller.finish(), 0);
  UserFileView dat = dir.userFile();
  ASSERT_EQ(dat.size, kUserCountBytes + kUserRecordBytes);
  EXPECT_EQ(dat.names(), std::vector<std::string>{"RESET"});
}

}  // namespace
