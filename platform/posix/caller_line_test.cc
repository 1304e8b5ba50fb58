// The caller's line: its kind decided once from what standard input and output are, and the
// wait until a socket's reader has taken what was sent.
#include "platform/posix/caller_line.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "tests/support/pty.h"
#include "tests/support/temp_dir.h"

namespace platform::posix {
namespace {

using Kind = CallerLine::Kind;

// A connected TCP pair over loopback: [0] the program's end, [1] the caller's.
bool tcpPair(int fds[2]) {
  int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (::bind(listener, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
      ::listen(listener, 1) != 0 ||
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    ::close(listener);
    return false;
  }
  fds[1] = ::socket(AF_INET, SOCK_STREAM, 0);
  bool ok = ::connect(fds[1], reinterpret_cast<sockaddr*>(&addr), len) == 0;
  fds[0] = ok ? ::accept(listener, nullptr, nullptr) : -1;
  ::close(listener);
  return ok && fds[0] >= 0;
}

TEST(CallerLine, KindIsDecidedByWhereOutputGoes) {
  hue_test_support::Pty pty;
  hue_test_support::TempDir dir;
  int pipe_fds[2], unix_fds[2], tcp_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, unix_fds), 0);
  ASSERT_TRUE(tcpPair(tcp_fds));
  int null_in = ::open("/dev/null", O_RDONLY);
  int file_out = ::open((dir / "log").c_str(), O_WRONLY | O_CREAT, 0644);
  struct Case {
    const char* name;
    int in, out;
    Kind kind;
    bool answers_come;
  };
  const Case cases[] = {
      {"a terminal", pty.slave(), pty.slave(), Kind::kTerminal, true},
      {"keys from a pipe onto a terminal", pipe_fds[0], pty.slave(), Kind::kTerminal, false},
      {"a Unix socket", unix_fds[0], unix_fds[0], Kind::kSocket, true},
      {"TCP", tcp_fds[0], tcp_fds[0], Kind::kTelnet, true},
      {"a pipe", null_in, pipe_fds[1], Kind::kStream, false},
      {"a terminal's keys, output into a pipe (a log)", pty.slave(), pipe_fds[1], Kind::kStream,
       false},
      {"a file", null_in, file_out, Kind::kStream, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CallerLine line(c.in, c.out);
    EXPECT_EQ(static_cast<int>(line.kind()), static_cast<int>(c.kind));
    EXPECT_EQ(line.answersCome(), c.answers_come);
    EXPECT_EQ(line.screen(), c.kind != Kind::kStream);
    EXPECT_EQ(line.socket(), c.kind == Kind::kSocket || c.kind == Kind::kTelnet);
    EXPECT_EQ(line.windowSizePending(), c.kind == Kind::kTelnet);  // asked at once
  }
  for (int fd : {pipe_fds[0], pipe_fds[1], unix_fds[0], unix_fds[1], tcp_fds[0], tcp_fds[1],
                 null_in, file_out})
    ::close(fd);
}

TEST(CallerLine, WaitsUntilTheReaderHasTakenWhatWasSent) {
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  CallerLine line(fds[0], fds[0]);
  const std::string screen(64 * 1024, 'x');  // more than the socket holds: part stays queued
  ASSERT_TRUE(line.send(screen));
  EXPECT_GT(line.unsent(), 0u);
  // Nobody reads: the wait ends at its bound, the line still there.
  auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(line.waitTaken(200));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(190));
  EXPECT_GT(line.unsent(), 0u);
  // A slow reader: the wait ends when it has read the last byte.
  size_t read_total = 0;
  std::thread reader([&] {
    char buf[4096];
    while (read_total < screen.size()) {
      ssize_t n = ::read(fds[1], buf, sizeof buf);
      if (n <= 0) break;
      read_total += static_cast<size_t>(n);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  EXPECT_TRUE(line.waitTaken(20'000));
  EXPECT_EQ(line.unsent(), 0u);
  reader.join();
  EXPECT_EQ(read_total, screen.size());
  // The reader gone: the line is broken at the next send.
  ::close(fds[1]);
  line.send("more");
  EXPECT_FALSE(line.waitTaken(200));
  ::close(fds[0]);
}

}  // namespace
}  // namespace platform::posix
