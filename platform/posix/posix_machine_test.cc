#include "platform/posix/posix_machine.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "platform/posix/posix_multitasker.h"
#include "tests/support/temp_dir.h"

namespace platform::posix {
namespace {

using hue_test_support::TempDir;

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// The owner of the standard streams, telling the test what the machine told it.
struct Owner : StandardStreamsOwner {
  std::function<void()> before, closing;
  std::function<void(int)> after;
  void beforeCommand() override {
    if (before) before();
  }
  void afterCommand(int status) override {
    if (after) after(status);
  }
  void beforeClosingStandardFiles() override {
    if (closing) closing();
  }
};

TEST(PosixMachine, RunsTheLineThroughComspecWithDashC) {
  TempDir dir;
  // A stand-in interpreter that writes down the arguments it was given, one a line.
  dir.write("comspec", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.args\"\n",
            0755);
  ScopedEnv comspec("COMSPEC", (dir / "comspec").c_str());
  std::vector<std::string> events;
  auto ran = [&] { return std::filesystem::exists(dir / "comspec.args"); };
  Owner owner;
  owner.before = [&] { events.push_back(ran() ? "before:ran" : "before"); };
  owner.after = [&](int) { events.push_back(ran() ? "after:ran" : "after"); };
  PosixMachine machine("prog", &owner);

  const std::string line = "echo 1 2 3 | '/bbs/my door/HUEPUSH' \"x\" >NUL";
  machine.runCommand(line);
  EXPECT_EQ(dir.read("comspec.args"), "-c\n" + line + "\n");
  EXPECT_EQ(events, (std::vector<std::string>{"before", "after:ran"}));
}

TEST(PosixMachine, WithoutComspecTheShellRunsTheLine) {
  TempDir dir;
  for (const char* value : {static_cast<const char*>(nullptr), ""}) {
    ScopedEnv comspec("COMSPEC", value);
    PosixMachine machine("prog");
    std::filesystem::remove(dir / "out");
    machine.runCommand("echo hello from the shell > '" + (dir / "out") + "'");
    EXPECT_EQ(dir.read("out"), "hello from the shell\n");
  }
}

TEST(PosixMachine, InterpreterStartsWithSigpipeAtItsDefault) {
  TempDir dir;
  ScopedEnv comspec("COMSPEC", nullptr);
  struct sigaction ignore {
  }, old{};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, &old);
  PosixMachine machine("prog");
  machine.runCommand("grep SigIgn /proc/$$/status > '" + (dir / "status") + "'");
  ::sigaction(SIGPIPE, &old, nullptr);
  std::string status = dir.read("status");
  ASSERT_NE(status.find("SigIgn:"), std::string::npos);
  uint64_t ignored = std::stoull(status.substr(status.find(':') + 1), nullptr, 16);
  EXPECT_EQ(ignored & (1ull << (SIGPIPE - 1)), 0u);
}

TEST(PosixMachine, MissingInterpreterStillHandsTheTerminalBack) {
  ScopedEnv comspec("COMSPEC", "/nonexistent/COMMAND.COM");
  int before = 0, after = 0, status_seen = -1;
  Owner owner;
  owner.before = [&] { ++before; };
  owner.after = [&](int status) { ++after, status_seen = status; };
  PosixMachine machine("prog", &owner);
  EXPECT_EQ(machine.runCommand("echo 1"), 127);
  EXPECT_EQ(before, 1);
  EXPECT_EQ(after, 1);
  EXPECT_EQ(status_seen, 127);
}

TEST(PosixMachine, TheInterpretersExitStatusIsReturned) {
  ScopedEnv comspec("COMSPEC", nullptr);
  PosixMachine machine("prog");
  EXPECT_EQ(machine.runCommand("true"), 0);
  EXPECT_EQ(machine.runCommand("exit 3"), 3);
  EXPECT_EQ(machine.runCommand("echo 1 | false"), 1);  // a pipeline's is its last command's
  EXPECT_EQ(machine.runCommand("/nonexistent/HUEPUSH"), 127);
  EXPECT_EQ(machine.runCommand("kill -TERM $$"), 128 + SIGTERM);
}

TEST(PosixMachine, StandardStreams) {
  int in[2], out[2];
  ASSERT_EQ(::pipe(in), 0);
  ASSERT_EQ(::pipe(out), 0);
  int full = ::open("/dev/full", O_WRONLY);
  ASSERT_GE(full, 0);
  bool closing = false;
  Owner owner;
  owner.closing = [&] { closing = true; };
  PosixMachine machine("prog", &owner, in[0], out[1], full);

  EXPECT_EQ(machine.writeOutput("line one\n"), DosError::kNone);
  char buffer[64] = {};
  ASSERT_EQ(::read(out[0], buffer, sizeof buffer), 9);
  EXPECT_EQ(std::string(buffer, 9), "line one\n");
  EXPECT_EQ(machine.writeError("x"), DosError::kShortWrite);  // a full disk

  ASSERT_EQ(::write(in[1], "1 2 3", 5), 5);
  ::close(in[1]);
  uint8_t bytes[16];
  size_t got = 0;
  EXPECT_EQ(machine.readInput(bytes, got), DosError::kNone);
  EXPECT_EQ(std::string(bytes, bytes + got), "1 2 3");
  EXPECT_EQ(machine.readInput(bytes, got), DosError::kNone);
  EXPECT_EQ(got, 0u);  // end of input

  EXPECT_FALSE(closing);
  machine.closeStandardFiles();
  EXPECT_TRUE(closing);
  EXPECT_EQ(machine.readInput(bytes, got), DosError::kFileNotOpen);
  // The run-time error line still goes out after the close.
  EXPECT_EQ(machine.writeOutput("Runtime error\n"), DosError::kNone);
  ASSERT_EQ(::read(out[0], buffer, sizeof buffer), 14);

  // A reader that has gone: with SIGPIPE ignored, a failed write like any other.
  struct sigaction ignore {
  }, old{};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, &old);
  ::close(out[0]);
  EXPECT_EQ(machine.writeOutput("lost"), DosError::kShortWrite);
  ::sigaction(SIGPIPE, &old, nullptr);
  ::close(out[1]);
  ::close(in[0]);
  ::close(full);

  PosixMachine bad_handles("prog", nullptr, 99, 98, 97);
  EXPECT_EQ(bad_handles.writeOutput("x"), DosError::kInvalidHandle);
  EXPECT_EQ(bad_handles.readInput(bytes, got), DosError::kInvalidHandle);
}

TEST(PosixMachine, EnvironmentAndOwnPath) {
  ScopedEnv slbbs("SLBBS", "/bbs/sl");
  PosixMachine machine("ignored");
  EXPECT_EQ(machine.environment("SLBBS"), "/bbs/sl");
  ScopedEnv gone("HUE_NOT_SET_ANYWHERE", nullptr);
  EXPECT_EQ(machine.environment("HUE_NOT_SET_ANYWHERE"), std::nullopt);
  std::string path = machine.programPath();
  EXPECT_EQ(path, std::filesystem::read_symlink("/proc/self/exe").string());
  EXPECT_EQ(path.front(), '/');
}

TEST(PosixMultitasker, ProbesFindNoMultitaskerAndReleasesSucceed) {
  PosixMultitasker m;
  EXPECT_EQ(m.desqViewProbe(), 0xFF);
  uint8_t windows = m.windowsEnhancedProbe();
  EXPECT_TRUE(windows == 0x00 || windows == 0x80);
  EXPECT_NE(m.dosMajorVersion(), 20);
  EXPECT_NE(m.windowsStandardProbe(), 0);
  EXPECT_EQ(m.doubleDosProbe(), 0);
  EXPECT_EQ(m.releaseVmSlice(), 0);
  m.dosIdle();
  m.enableInterrupts();
}

}  // namespace
}  // namespace platform::posix
