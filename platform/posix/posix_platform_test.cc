// The POSIX bundle as the programs' main.cc use it, watched from outside: the helper program
// runs on posixMain or posixToolMain with its standard input and output on a pseudo-terminal
// or on pipes.

#include "platform/posix/posix_platform.h"

#include <signal.h>
#include <termios.h>

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "tests/support/process.h"
#include "tests/support/pty.h"
#include "tests/support/runtime_error.h"
#include "tests/support/temp_dir.h"

namespace platform::posix {
namespace {

using hue_test_support::endsWithRuntimeErrorLine;
using hue_test_support::isRuntimeErrorLine;
using hue_test_support::sameTerminalModes;
using hue_test_support::TempDir;

// The helper program built beside the tests.
std::string probePath() {
  return hue_test_support::program("hue_posix_probe");
}

struct ProbeRun {
  int status = -1;
  std::string output, error;
  struct termios before {
  }, during{}, after{};
};

// Runs the helper with the given arguments. On a pseudo-terminal its standard input and
// output are the terminal (its controlling one); otherwise standard input is empty and
// standard output a pipe. Standard error is always a pipe.
ProbeRun runProbe(const std::vector<std::string>& args, bool on_pty) {
  ProbeRun run;
  hue_test_support::Launch l;
  l.argv = {probePath()};
  l.argv.insert(l.argv.end(), args.begin(), args.end());
  l.err = hue_test_support::Stream::pipe();
  if (on_pty) {
    l.pty = hue_test_support::PtyLaunch{};
    run.before = hue_test_support::freshTerminalModes();
  } else {
    l.in = hue_test_support::Stream::null();
  }
  hue_test_support::Process probe(l);
  bool raw_seen = false;
  std::string ignored;
  // The terminal's modes while the helper runs (the master side reports the terminal's).
  while (!probe.exited() && probe.readSome(ignored, 20)) {
    struct termios now;
    if (on_pty && !raw_seen && ::tcgetattr(probe.terminal(), &now) == 0 &&
        !sameTerminalModes(now, run.before)) {
      run.during = now;
      raw_seen = true;
    }
  }
  if (on_pty) ::tcgetattr(probe.terminal(), &run.after);
  run.status = probe.wait();
  run.output = probe.output();
  run.error = probe.error();
  return run;
}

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
  EXPECT_TRUE(isRuntimeErrorLine(fatal.output.substr(8), 101)) << fatal.output;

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
  EXPECT_TRUE(sameTerminalModes(run.after, run.before));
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
    EXPECT_TRUE(sameTerminalModes(run.after, run.before)) << "terminal left in changed modes";
  }
  ProbeRun fatal = runProbe(ends[2], true);
  // The terminal was given back before the run-time error line, which ends the output: the
  // line end came through the tty's usual output processing (LF sent as CR LF).
  EXPECT_TRUE(endsWithRuntimeErrorLine(fatal.output, 101, "\r\n")) << fatal.output;
}

// Memory that runs out in a run that has no end of its own for it: a program on the terminal
// ends with "Out of memory (code 8)." on standard error and exit code 1, the terminal given
// back; a tool with the fatal run-time error end of 8.
TEST(PosixBundle, ShortOfMemoryARunEndsAsItsBundleSays) {
  ProbeRun tty = runProbe({"tty", "modes", "draw", "nomem"}, true);
  EXPECT_EQ(tty.status, 1);
  EXPECT_EQ(tty.error, "Out of memory (code 8).\n");
  EXPECT_NE(tty.output.find("drawn"), std::string::npos);
  EXPECT_TRUE(sameTerminalModes(tty.after, tty.before)) << "terminal left in changed modes";

  ProbeRun tool = runProbe({"tool", "nomem"}, false);
  EXPECT_EQ(tool.status, 8);
  EXPECT_TRUE(isRuntimeErrorLine(tool.output, 8)) << tool.output;
  EXPECT_EQ(tool.error, "");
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
  EXPECT_TRUE(sameTerminalModes(run.after, run.before));
}

// A write to a closed pipe or past a file-size limit must fail as a write, not end the program:
// SIGPIPE and SIGXFSZ are ignored on both bundles (the terminal's handlers leave them so). The
// interpreter gets both back at their defaults.
TEST(PosixBundle, TheSignalsOfAFailedWriteAreIgnoredButNotByTheInterpreter) {
  for (const char* bundle : {"tty", "tool"}) {
    SCOPED_TRACE(bundle);
    ProbeRun run = runProbe({bundle, "raise", std::to_string(SIGPIPE), "raise",
                             std::to_string(SIGXFSZ), "command", "kill -XFSZ $$", "exit", "7"},
                            std::string(bundle) == "tty");
    EXPECT_EQ(run.status, 7);
    EXPECT_NE(run.output.find("status " + std::to_string(128 + SIGXFSZ)), std::string::npos)
        << run.output;
  }
}

}  // namespace
}  // namespace platform::posix
