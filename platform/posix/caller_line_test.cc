// The caller's line: its kind decided once from what standard input and output are, and the
// wait until a socket's reader has taken what was sent.
#include "platform/posix/caller_line.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <optional>
#include <string>
#include <thread>

#include "tests/support/pty.h"
#include "tests/support/temp_dir.h"

namespace platform::posix {
namespace {

using Kind = CallerLine::Kind;
using Writes = CallerLine::Writes;
using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Numbered, so that a byte lost, doubled or out of order shows.
std::string numbered(size_t bytes) {
  std::string out;
  for (int i = 0; out.size() < bytes; ++i) out += std::to_string(1'000'000 + i) + ",";
  return out;
}

// Reads fd until want bytes came, or nothing came for 5 s.
std::string readBytes(int fd, size_t want) {
  std::string got;
  char buffer[65536];
  while (got.size() < want) {
    struct pollfd p {
      fd, POLLIN, 0
    };
    if (::poll(&p, 1, 5000) <= 0) break;
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    got.append(buffer, static_cast<size_t>(n));
  }
  return got;
}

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
    Writes writes;
  };
  const Case cases[] = {
      {"a terminal", pty.slave(), pty.slave(), Kind::kTerminal, true, Writes::kOwn},
      {"keys from a pipe onto a terminal", pipe_fds[0], pty.slave(), Kind::kTerminal, false,
       Writes::kOwn},
      {"a Unix socket", unix_fds[0], unix_fds[0], Kind::kSocket, true, Writes::kSocket},
      {"TCP", tcp_fds[0], tcp_fds[0], Kind::kTelnet, true, Writes::kSocket},
      {"a pipe", null_in, pipe_fds[1], Kind::kStream, false, Writes::kOwn},
      {"a terminal's keys, output into a pipe (a log)", pty.slave(), pipe_fds[1], Kind::kStream,
       false, Writes::kOwn},
      // Written where the file's own offset stands, never through a description of its own.
      {"a file", null_in, file_out, Kind::kStream, false, Writes::kPlain},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CallerLine line(c.in, c.out);
    EXPECT_EQ(static_cast<int>(line.kind()), static_cast<int>(c.kind));
    EXPECT_EQ(line.answersCome(), c.answers_come);
    EXPECT_EQ(line.screen(), c.kind != Kind::kStream);
    EXPECT_EQ(line.socket(), c.kind == Kind::kSocket || c.kind == Kind::kTelnet);
    EXPECT_EQ(line.windowSizePending(), c.kind == Kind::kTelnet);  // asked at once
    EXPECT_EQ(static_cast<int>(line.writes()), static_cast<int>(c.writes));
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

// A terminal, a pipe and a socket whose reader stops, each written through the door's own
// description (or the socket) and the terminal and pipe also through the shared description
// with the timer: no send waits, the shared description is never made non-blocking, a stop
// request ends a wait at once, what was queued arrives whole and in order once the reader reads
// again, and a line that takes nothing of what waits for the whole bound has gone.
TEST(CallerLine, LineThatTakesNothingHoldsNoWriteLongerThanItsBound) {
  struct Case {
    const char* name;
    enum { kPty, kPipe, kSocket } line;
    bool own_description;
    Writes writes;
  };
  const Case cases[] = {
      {"terminal", Case::kPty, true, Writes::kOwn},
      {"terminal, shared description", Case::kPty, false, Writes::kTimed},
      {"pipe", Case::kPipe, true, Writes::kOwn},
      {"pipe, shared description", Case::kPipe, false, Writes::kTimed},
      {"Unix socket", Case::kSocket, true, Writes::kSocket},
  };
  const std::string screens = numbered(1 << 20);  // more than any of them holds
  int null_in = ::open("/dev/null", O_RDONLY);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<hue_test_support::Pty> pty;
    int fds[2] = {-1, -1};
    int in = null_in, out = -1, reader = -1;
    if (c.line == Case::kPty) {
      pty.emplace();
      in = out = pty->slave();
      reader = pty->master();
    } else if (c.line == Case::kPipe) {
      ASSERT_EQ(::pipe(fds), 0);
      out = fds[1];
      reader = fds[0];
    } else {
      ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
      in = out = fds[0];
      reader = fds[1];
    }
    volatile sig_atomic_t stop = 0;
    {
      CallerLine line(in, out, &stop, c.own_description);
      EXPECT_EQ(static_cast<int>(line.writes()), static_cast<int>(c.writes));
      Clock::time_point start = Clock::now();
      ASSERT_TRUE(line.send(screens));
      EXPECT_LT(secondsSince(start), 1.0);
      EXPECT_GT(line.queued(), 0u);
      EXPECT_EQ(::fcntl(out, F_GETFL) & O_NONBLOCK, 0);

      stop = 1;  // SIGTERM, say
      start = Clock::now();
      EXPECT_TRUE(line.sendQueued(10'000));
      EXPECT_TRUE(line.waitTaken(10'000));
      EXPECT_LT(secondsSince(start), 1.0);
      EXPECT_FALSE(line.broken());
      stop = 0;

      std::string read;
      std::thread reading([&] { read = readBytes(reader, screens.size()); });
      EXPECT_TRUE(line.waitTaken(20'000));
      reading.join();
      EXPECT_EQ(line.unsent(), 0u);
      EXPECT_TRUE(read == screens) << read.size() << " of " << screens.size() << " bytes";

      // The reader stops for good.
      ASSERT_TRUE(line.send(screens));
      start = Clock::now();
      EXPECT_FALSE(line.sendQueued(20'000));
      EXPECT_TRUE(line.broken());
      EXPECT_GE(secondsSince(start), 1.5);
      EXPECT_LT(secondsSince(start), 10.0);
      EXPECT_FALSE(line.send("more"));
    }
    for (int fd : fds)
      if (fd >= 0) ::close(fd);
  }
  ::close(null_in);
}

}  // namespace
}  // namespace platform::posix
