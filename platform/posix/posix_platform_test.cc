// The POSIX bundle as the programs' main.cc use it, watched from outside: the helper program
// runs on posixMain or posixToolMain with its standard input and output on a pseudo-terminal
// or on pipes.

#include "platform/posix/posix_platform.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "platform/posix/posix_test_support.h"

namespace platform::posix {
namespace {

using testing::probePath;
using testing::TempDir;

struct ProbeRun {
  int status = -1;
  std::string output, error;
  struct termios before {
  }, during{}, after{};
};

bool sameModes(const struct termios& a, const struct termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_lflag == b.c_lflag &&
         a.c_cflag == b.c_cflag && a.c_cc[VMIN] == b.c_cc[VMIN] && a.c_cc[VTIME] == b.c_cc[VTIME];
}

void drain(int fd, std::string& into) {
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(fd, buffer, sizeof buffer)) > 0) into.append(buffer, static_cast<size_t>(n));
}

// Runs the helper with the given arguments. On a pseudo-terminal its standard input and
// output are the terminal (its controlling one); otherwise standard input is empty and
// standard output a pipe. Standard error is always a pipe.
ProbeRun runProbe(const std::vector<std::string>& args, bool on_pty) {
  ProbeRun run;
  int master = -1, slave = -1;
  std::string slave_name;
  if (on_pty) {
    master = ::posix_openpt(O_RDWR | O_NOCTTY);
    EXPECT_GE(master, 0);
    ::grantpt(master);
    ::unlockpt(master);
    slave_name = ::ptsname(master);
    slave = ::open(slave_name.c_str(), O_RDWR | O_NOCTTY);
    ::tcgetattr(slave, &run.before);
  }
  int out[2], err[2];
  if (::pipe(out) != 0 || ::pipe(err) != 0) throw std::runtime_error("pipe failed");
  std::string program = probePath();
  std::vector<std::string> all{program};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);

  pid_t pid = ::fork();
  if (pid == 0) {
    if (on_pty) {
      ::setsid();
      int tty = ::open(slave_name.c_str(), O_RDWR);  // becomes the controlling terminal
      ::dup2(tty, 0);
      ::dup2(tty, 1);
    } else {
      int null = ::open("/dev/null", O_RDONLY);
      ::dup2(null, 0);
      ::dup2(out[1], 1);
    }
    ::dup2(err[1], 2);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(out[1]);
  ::close(err[1]);
  int from = on_pty ? master : out[0];
  ::fcntl(from, F_SETFL, O_NONBLOCK);
  ::fcntl(err[0], F_SETFL, O_NONBLOCK);
  bool raw_seen = false;
  for (;;) {
    struct pollfd fds[2] = {{from, POLLIN, 0}, {err[0], POLLIN, 0}};
    ::poll(fds, 2, 20);
    drain(from, run.output);
    drain(err[0], run.error);
    if (on_pty && !raw_seen) {
      struct termios now;
      if (::tcgetattr(slave, &now) == 0 && !sameModes(now, run.before)) {
        run.during = now;
        raw_seen = true;
      }
    }
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) {
      run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      break;
    }
  }
  drain(from, run.output);
  drain(err[0], run.error);
  if (on_pty) {
    ::tcgetattr(slave, &run.after);
    ::close(slave);
    ::close(master);
  }
  ::close(out[0]);
  ::close(err[0]);
  return run;
}

const std::regex kRuntimeLine("Runtime error 101 at [0-9A-F]{4}:[0-9A-F]{4}\\.\n");

TEST(PosixBundle, ToolRunsWithItsArgumentsAndNothingElseOnStandardOutput) {
  ProbeRun run = runProbe({"tool", "args", "draw", "exit", "3"}, false);
  EXPECT_EQ(run.status, 3);
  EXPECT_EQ(run.output, probePath() + "|tool|args|draw|exit|3\n");  // nothing drawn
  EXPECT_EQ(run.error, "");
}

TEST(PosixBundle, ToolEndsAsTheProgramAsks) {
  ProbeRun fatal = runProbe({"tool", "fatal", "101"}, false);
  EXPECT_EQ(fatal.status, 101);
  ASSERT_EQ(fatal.output.substr(0, 8), "handler\n");
  EXPECT_TRUE(std::regex_match(fatal.output.substr(8), kRuntimeLine)) << fatal.output;

  EXPECT_EQ(runProbe({"tool", "halt", "7"}, false).status, 7);

  ProbeRun thrown = runProbe({"tool", "throw"}, false);
  EXPECT_EQ(thrown.status, 255);
  EXPECT_EQ(thrown.output, "");
  EXPECT_EQ(thrown.error, "hue_posix_probe: internal error: probe failure\n");
}

TEST(PosixBundle, ToolLeavesTheTerminalAlone) {
  ProbeRun run = runProbe({"tool", "modes", "draw", "exit", "0"}, true);
  EXPECT_EQ(run.status, 0);
  EXPECT_FALSE(run.during.c_lflag) << "the tty's modes changed during the run";
  EXPECT_TRUE(sameModes(run.after, run.before));
  EXPECT_EQ(run.output.find('\x1b'), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("cooked"), std::string::npos);
}

TEST(PosixBundle, TerminalIsRawForTheRunAndRestoredAtEveryEnd) {
  const std::vector<std::vector<std::string>> ends = {
      {"tty", "modes", "draw", "exit", "4"},
      {"tty", "modes", "draw", "halt", "5"},
      {"tty", "modes", "draw", "fatal", "101"},
      {"tty", "modes", "draw", "throw"},
  };
  const int expected_status[] = {4, 5, 101, 255};
  for (size_t i = 0; i < ends.size(); ++i) {
    SCOPED_TRACE(ends[i].back());
    ProbeRun run = runProbe(ends[i], true);
    EXPECT_EQ(run.status, expected_status[i]);
    EXPECT_NE(run.output.find("raw"), std::string::npos);
    EXPECT_NE(run.output.find("drawn"), std::string::npos);
    EXPECT_TRUE(sameModes(run.after, run.before)) << "terminal left in changed modes";
  }
  ProbeRun fatal = runProbe(ends[2], true);
  // The terminal was given back before the run-time error line, which ends the output: the
  // line end came through the tty's usual output processing (LF sent as CR LF).
  std::smatch match;
  ASSERT_TRUE(std::regex_search(fatal.output, match,
                                std::regex("Runtime error 101 at [0-9A-F]{4}:[0-9A-F]{4}\\.\r\n$")))
      << fatal.output;
}

TEST(PosixBundle, CommandGetsTheTerminalInItsUsualModes) {
  TempDir dir;
  std::string line = "stty -a > '" + (dir / "modes") + "'";
  ProbeRun run = runProbe({"tty", "command", line, "modes", "exit", "0"}, true);
  EXPECT_EQ(run.status, 0);
  std::string modes = dir.read("modes");
  EXPECT_NE(modes.find(" icanon"), std::string::npos) << modes;
  EXPECT_NE(modes.find(" echo"), std::string::npos) << modes;
  EXPECT_NE(run.output.find("raw"), std::string::npos);  // taken back afterwards
  EXPECT_TRUE(sameModes(run.after, run.before));
}

}  // namespace
}  // namespace platform::posix
