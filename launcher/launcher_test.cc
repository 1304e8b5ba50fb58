// hueward-door's run: in-process on the simulated machine, where the hand-over to HUEWARD is
// recorded, and the real launcher beside a fake HUEWARD that records how it was started.

#include "launcher/launcher.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "launcher/drop_file.h"
#include "launcher/launcher_options.h"
#include "launcher/testing/drop_file_samples.h"
#include "platform/sim/sim_exec.h"
#include "platform/sim/sim_platform.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace launcher {
namespace {

namespace fs = std::filesystem;
using platform::DosError;
using platform::HandleKind;
using testing_samples::Args;
using testing_samples::doorSys;
using testing_samples::join;
using testing_samples::kChain;
using testing_samples::kDoor32;
using testing_samples::kDorInfo;
using testing_samples::withLine;

const std::string kSelf = "/bbs/doors/hueward/hueward-door";
const std::string kDoor = "/bbs/doors/hueward/HUEWARD";
const Args kCaller = {"/UNight_Owl", "/A110", "/O3", "/T45", "/M45"};

// DOOR32.SYS with the caller on the socket under handle 5.
Args door32OnSocket() {
  return withLine(withLine(kDoor32, 1, "2"), 2, "5");
}

// A whole launcher run as its main runs it, on the simulated machine.
class LauncherRun : public ::testing::Test {
 protected:
  void SetUp() override {
    sim.machine.program_path = kSelf;
    sim.files.mkdir("/bbs/node1");
    exec.started_status = 7;
  }
  int run(Args args) {
    args.insert(args.begin(), kSelf);
    return platform::runProgram(sim.end, sim.machine,
                                [&] { return runLauncher(sim.platform, exec, args); });
  }
  // The machine's streams and the hand-over as before a run; handle 5 is a socket.
  void startAfresh() {
    platform::sim::SimPlatform fresh;
    sim.machine = fresh.machine;
    sim.machine.program_path = kSelf;
    exec.environment.clear();
    exec.started.reset();
    exec.caller_line.reset();
    exec.handles = {{5, HandleKind::kSocket}};
  }
  void put(const std::string& name, const Args& lines) {
    sim.files.put("/bbs/node1/" + name, join(lines, "\r\n"));
  }

  platform::sim::SimPlatform sim;
  platform::sim::SimExec exec{sim.end};
};

TEST_F(LauncherRun, HandsTheProcessToTheHuewardBesideItWithTheCallersOptions) {
  struct Case {
    const char* file;
    Args lines;
    Args flags;
    Args args;  // after the program
    std::map<std::string, std::string> environment;
    std::optional<int> caller_line;
  } cases[] = {
      {"DOOR.SYS",
       doorSys(52),
       {"--cp437", "--idle", "5"},
       {"/UNight_Owl", "/A110", "/O3", "/T45", "/M45", "/I5", "/GN"},
       {{"LINES", "24"}, {"LC_ALL", "C"}},
       std::nullopt},
      {"door32.sys",
       door32OnSocket(),
       {"--utf8", "--idle", "0"},
       {"/UNight_Owl", "/A110", "/O3", "/T45", "/M45", "/I0", "/GN"},
       {{"LC_ALL", "C.UTF-8"}},
       5},
      {"DORINFO1.DEF",
       kDorInfo,
       {},
       {"/UNIGHT_OWL", "/A110", "/T45", "/M45", "/GN"},
       {},
       std::nullopt},
      {"chain.txt",
       kChain,
       {"--cp437", "--alias"},
       {"/UHooter", "/A110", "/T45", "/M45", "/GN"},
       {{"LINES", "24"}, {"LC_ALL", "C"}},
       std::nullopt},
  };
  for (const auto& c : cases) {
    startAfresh();
    put(c.file, c.lines);
    Args args = c.flags;
    args.push_back("/bbs/node1/" + std::string(c.file));
    args.push_back("/GN");
    // The started program's status is the launcher's.
    EXPECT_EQ(run(args), 7) << c.file << ": " << sim.machine.error;
    ASSERT_TRUE(exec.started) << c.file;
    EXPECT_EQ(exec.started->path, kDoor);
    Args expected = c.args;
    expected.insert(expected.begin(), kDoor);
    EXPECT_EQ(exec.started->args, expected) << c.file;
    EXPECT_EQ(exec.environment, c.environment) << c.file;
    EXPECT_EQ(exec.caller_line, c.caller_line) << c.file;
    EXPECT_EQ(sim.machine.output, "") << c.file;
    EXPECT_EQ(sim.machine.error, "") << c.file;
    EXPECT_EQ(sim.files.openHandles(), 0) << c.file;
  }
}

TEST_F(LauncherRun, UsageAndBadArgumentsStartNothing) {
  EXPECT_EQ(run({"--help"}), 0);
  EXPECT_EQ(sim.machine.output, usageText());
  EXPECT_EQ(sim.machine.error, "");

  struct Case {
    Args args;
    std::string message;
  } cases[] = {
      {{}, "no drop file given"},
      {{"--idle", "x", "/bbs/node1/DOOR.SYS"},
       "--idle takes a whole number of minutes from 0 to 32767, not \"x\""},
      {{"--latin1", "/bbs/node1/DOOR.SYS"}, "unknown option --latin1"},
  };
  for (const auto& c : cases) {
    sim.machine.error.clear();
    EXPECT_EQ(run(c.args), 1) << c.message;
    EXPECT_EQ(sim.machine.error, "hueward-door: " + c.message + "\n" + usageText());
  }
  EXPECT_FALSE(exec.started);
}

TEST_F(LauncherRun, ADropFileThatCannotBeReadIsNamedWithTheReason) {
  const std::string path = "/bbs/node1/DOOR.SYS";
  struct Case {
    const char* what;
    std::function<void()> set_up;
    std::string reason;
  } cases[] = {
      {"missing", [] {}, "No such file or directory"},
      {"a directory", [&] { sim.files.mkdir(path); }, "Is a directory"},
      {"a read that fails",
       [&] {
         put("DOOR.SYS", doorSys(52));
         sim.files.failCall(2, DosError::kReadFault);
       },
       "Input/output error"},
      {"out of handles",
       [&] {
         put("DOOR.SYS", doorSys(52));
         sim.files.failCall(1, DosError::kTooManyOpenFiles);
       },
       "Too many open files"},
  };
  for (const auto& c : cases) {
    sim.files.remove(path);
    sim.machine.error.clear();
    c.set_up();
    EXPECT_EQ(run({path}), 1) << c.what;
    EXPECT_EQ(sim.machine.error,
              "hueward-door: cannot read the drop file " + path + ": " + c.reason + "\n")
        << c.what;
    EXPECT_EQ(sim.files.openHandles(), 0) << c.what;
  }
  EXPECT_FALSE(exec.started);
}

TEST_F(LauncherRun, OnlyAnOpenSocketBecomesTheCallersLine) {
  const std::string path = "/bbs/node1/DOOR32.SYS";
  put("DOOR32.SYS", door32OnSocket());
  const std::string named = "hueward-door: drop file " + path + ": line 2 (the socket handle) is 5";
  struct Case {
    std::optional<HandleKind> kind;  // none: not open
    std::string message;
  } cases[] = {
      {std::nullopt, named + ", which is not an open handle of this process\n"},
      {HandleKind::kFile, named + ", a file, not a socket\n"},
      {HandleKind::kDirectory, named + ", a directory, not a socket\n"},
      {HandleKind::kPipe, named + ", a pipe, not a socket\n"},
      {HandleKind::kTerminal, named + ", a terminal, not a socket\n"},
      {HandleKind::kCharacterDevice, named + ", a character device, not a socket\n"},
      {HandleKind::kBlockDevice, named + ", a block device, not a socket\n"},
      {HandleKind::kOther, named + ", something else, not a socket\n"},
      {HandleKind::kListeningSocket, named + ", a listening socket, not a caller's connection\n"},
      {HandleKind::kUnconnectedSocket,
       named + ", an unconnected socket, not a caller's connection\n"},
      {HandleKind::kDatagramSocket, named + ", a datagram socket, not a caller's connection\n"},
      {HandleKind::kOtherSocket,
       named + ", a socket that is no stream, not a caller's connection\n"},
  };
  for (const auto& c : cases) {
    exec.handles.clear();
    if (c.kind) exec.handles[5] = *c.kind;
    sim.machine.error.clear();
    EXPECT_EQ(run({path}), 1) << c.message;
    EXPECT_EQ(sim.machine.error, c.message);
    EXPECT_FALSE(exec.caller_line);
  }
  exec.handles = {{5, HandleKind::kSocket}};
  exec.take_result = {DosError::kTooManyOpenFiles, "Too many open files"};
  sim.machine.error.clear();
  EXPECT_EQ(run({path}), 1);
  EXPECT_EQ(sim.machine.error, "hueward-door: drop file " + path +
                                   ": cannot make handle 5 the door's standard input and "
                                   "output: Too many open files\n");
  EXPECT_FALSE(exec.started);
}

TEST_F(LauncherRun, ACallerWithoutAnsiIsToldOnHisLineAndTheDoorIsNotStarted) {
  struct Case {
    const char* file;
    Args lines;
    bool force_ansi;
    bool started;
  } cases[] = {
      {"DOOR.SYS", withLine(doorSys(52), 20, "NG"), false, false},
      {"DOOR.SYS", withLine(doorSys(52), 20, "7E"), false, false},
      {"DOOR32.SYS", withLine(kDoor32, 10, "0"), false, false},
      {"DOOR32.SYS", withLine(door32OnSocket(), 10, "0"), false, false},
      {"DORINFO1.DEF", withLine(kDorInfo, 10, "0"), false, false},
      {"DOOR.SYS", withLine(doorSys(52), 20, "NG"), true, true},
      {"DOOR32.SYS", withLine(door32OnSocket(), 10, "0"), true, true},
      {"DORINFO1.DEF", withLine(kDorInfo, 10, "0"), true, true},
      {"DOOR32.SYS", withLine(kDoor32, 10, "junk"), false, true},
      {"CHAIN.TXT", withLine(kChain, 14, "0"), false, false},
      {"CHAIN.TXT", withLine(kChain, 14, "0"), true, true},
  };
  for (const auto& c : cases) {
    startAfresh();
    put(c.file, c.lines);
    Args args = {"--cp437", "/bbs/node1/" + std::string(c.file)};
    if (c.force_ansi) args.insert(args.begin(), "--ansi");
    const std::string what = std::string(c.file) + (c.force_ansi ? " --ansi" : "");
    EXPECT_EQ(run(args), c.started ? 7 : 0) << what << ": " << sim.machine.error;
    EXPECT_EQ(exec.started.has_value(), c.started) << what;
    EXPECT_EQ(sim.machine.output, c.started ? "" : kNoAnsiMessage) << what;
    EXPECT_EQ(sim.machine.error, "") << what;
    // The message goes where the door would have been: the socket, when the file names one.
    EXPECT_EQ(exec.caller_line, c.lines[0] == "2" ? std::optional<int>(5) : std::nullopt) << what;
    if (!c.started) {
      EXPECT_TRUE(exec.environment.empty()) << what;
    }
  }
}

// With HUEWARD.LOG beside the launcher, each refusal is a line naming hueward-door, the caller
// and the node as far as the drop file gave them, and the reason; a door started (which logs
// its own run) and the usage text are none.
TEST_F(LauncherRun, ItsRefusalsAreLinesOfTheLog) {
  const std::string log = "/bbs/doors/hueward/HUEWARD.LOG";
  const std::string drop = "/bbs/node1/DOOR.SYS";
  struct Case {
    const char* what;
    Args args;
    Args lines;                                         // DOOR.SYS; none: no file
    std::optional<HandleKind> handle_5 = std::nullopt;  // DOOR32.SYS on that socket instead
    std::string line = "";  // the log's line after the date and time; "": none
  } cases[] = {
      {"no ANSI",
       {drop},
       withLine(doorSys(52), 20, "NG"),
       std::nullopt,
       "node 3 hueward-door \"NIGHT OWL\" no ANSI terminal, door not started (0 s)"},
      {"a word for the level, the handle",
       {"--alias", drop},
       withLine(doorSys(52), 15, "high"),
       std::nullopt,
       "node 3 hueward-door \"HOOTER\" error, exit code 1: drop file " + drop +
           ": line 15 (the security level) is not a whole number: \"high\" (0 s)"},
      {"no drop file",
       {drop},
       {},
       std::nullopt,
       "node - hueward-door \"\" error, exit code 1: cannot read the drop file " + drop +
           ": No such file or directory (0 s)"},
      {"a listening socket",
       {"/bbs/node1/DOOR32.SYS"},
       {},
       HandleKind::kListeningSocket,
       "node 3 hueward-door \"NIGHT OWL\" error, exit code 1: drop file /bbs/node1/DOOR32.SYS: "
       "line 2 (the socket handle) is 5, a listening socket, not a caller's connection (0 s)"},
      {"an unknown option",
       {"--x", drop},
       doorSys(52),
       std::nullopt,
       "node - hueward-door \"\" error, exit code 1: unknown option --x (0 s)"},
      {"CHAIN.TXT with a word for the seconds: no node",
       {"/bbs/node1/CHAIN.TXT"},
       {},
       std::nullopt,
       "node - hueward-door \"NIGHT OWL\" error, exit code 1: drop file /bbs/node1/CHAIN.TXT: "
       "line 16 (the seconds left) is not a whole number: \"soon\" (0 s)"},
      {"the door started", {drop}, doorSys(52)},
      {"the door started on its socket", {"/bbs/node1/DOOR32.SYS"}, {}, HandleKind::kSocket},
      {"the usage", {"--help"}, doorSys(52)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    startAfresh();
    sim.files.remove(drop);
    sim.files.remove("/bbs/node1/DOOR32.SYS");
    sim.files.remove("/bbs/node1/CHAIN.TXT");
    if (!c.lines.empty()) put("DOOR.SYS", c.lines);
    if (c.args.back().ends_with("CHAIN.TXT")) put("CHAIN.TXT", withLine(kChain, 16, "soon"));
    if (c.handle_5) {
      put("DOOR32.SYS", door32OnSocket());
      exec.handles = {{5, *c.handle_5}};
    }
    sim.files.put(log, std::string("an earlier line\n"));
    run(c.args);
    const std::string text = sim.files.text(log);
    ASSERT_EQ(text.substr(0, 16), "an earlier line\n");
    if (c.line.empty()) {
      EXPECT_EQ(text.substr(16), "");
      continue;
    }
    ASSERT_GE(text.size(), 36u) << text;
    EXPECT_TRUE(
        std::regex_match(text.substr(16, 20), std::regex("1990-06-15T\\d\\d:\\d\\d:\\d\\d ")))
        << text;
    EXPECT_EQ(text.substr(36), c.line + "\n");
  }
}

TEST_F(LauncherRun, AStepOfTheHandOverThatFailsIsReported) {
  put("DOOR.SYS", doorSys(52));
  exec.environment_result = {DosError::kOutOfMemory, "Cannot allocate memory"};
  EXPECT_EQ(run({"/bbs/node1/DOOR.SYS"}), 1);
  EXPECT_EQ(sim.machine.error, "hueward-door: cannot set LINES: Cannot allocate memory\n");

  exec.environment_result = {};
  exec.replace_result = {DosError::kFileNotFound, "No such file or directory"};
  sim.machine.error.clear();
  EXPECT_EQ(run({"--utf8", "/bbs/node1/DOOR.SYS"}), 1);
  EXPECT_EQ(sim.machine.error,
            "hueward-door: cannot start " + kDoor + ": No such file or directory\n");
  EXPECT_FALSE(exec.started);
}

// The real launcher, copied into a door directory beside a fake HUEWARD that records the
// command line and the locale it was started with.
class LauncherBinary : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = tmp_.path();
    hue_test_support::makeDoorDir((dir_ / "doors").string(), {"hueward-door"});
    fs::create_directories(dir_ / "node1");
    write(dir_ / "doors" / "HUEWARD",
          "#!/bin/sh\n"
          "{ echo \"LC_ALL=${LC_ALL-unset} LINES=${LINES-unset}\"; "
          "for a in \"$0\" \"$@\"; do echo \"$a\"; done; } "
          "> \"$(dirname \"$0\")/started.txt\"\n"
          "grep SigIgn /proc/$$/status > \"$(dirname \"$0\")/signals.txt\"\n"
          "exit 7\n");
    fs::permissions(dir_ / "doors" / "HUEWARD", fs::perms::owner_all);
  }
  static void write(const fs::path& p, const std::string& text) {
    hue_test_support::writeText(p.string(), text);
  }
  // Runs the launcher with the given arguments (already quoted for the shell), after the shell
  // text before (a pipe into it); returns its exit status and collects its standard error.
  int run(const std::string& args, const std::string& before = "",
          std::vector<std::pair<int, int>> inherit = {}) {
    fs::remove(dir_ / "doors" / "started.txt");
    hue_test_support::Launch l;
    l.inherit = std::move(inherit);
    l.argv = {"/bin/sh", "-c",
              before + "exec '" + (dir_ / "doors" / "hueward-door").string() + "' " + args};
    l.unset_env = {"LC_ALL"};
    l.env = {{"LINES", "99"}};
    l.err = hue_test_support::Stream::pipe();
    hue_test_support::Result r = hue_test_support::run(l);
    stdout_ = r.output;
    stderr_ = r.error;
    return r.code;
  }
  Args started() {
    std::ifstream in(dir_ / "doors" / "started.txt");
    Args lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
  }
  hue_test_support::TempDir tmp_{"hueward-door-test"};
  fs::path dir_;
  std::string stdout_, stderr_;
};

TEST_F(LauncherBinary, StartsTheDoorBesideItWithTheCallersOptionsAndLocale) {
  const std::string door = (dir_ / "doors" / "HUEWARD").string();
  struct Case {
    const char* file;
    std::string text;
    std::string flags;
    Args expected;
  } cases[] = {
      {"DOOR.SYS",
       join(doorSys(52), "\r\n"),
       "--cp437",
       {"LC_ALL=C LINES=24", door, "/UNight_Owl", "/A110", "/O3", "/T45", "/M45"}},
      {"door32.sys",
       join(kDoor32, "\n"),
       "--utf8",
       {"LC_ALL=C.UTF-8 LINES=99", door, "/UNight_Owl", "/A110", "/O3", "/T45", "/M45"}},
      {"DORINFO1.DEF",
       join(kDorInfo, "\r\n"),
       "",
       {"LC_ALL=unset LINES=99", door, "/UNIGHT_OWL", "/A110", "/T45", "/M45"}},
      {"DOOR32.SYS",
       join(kDoor32, "\r\n"),
       "--idle 5",
       {"LC_ALL=unset LINES=99", door, "/UNight_Owl", "/A110", "/O3", "/T45", "/M45", "/I5"}},
      {"CHAIN.TXT",
       join(kChain, "\r\n"),
       "--cp437",
       {"LC_ALL=C LINES=24", door, "/UNight_Owl", "/A110", "/T45", "/M45"}},
  };
  for (const auto& c : cases) {
    const fs::path drop = dir_ / "node1" / c.file;
    write(drop, c.text);
    // The door's own exit status comes back through the launcher.
    EXPECT_EQ(run(c.flags + " '" + drop.string() + "' /GN"), 7) << c.file << ": " << stderr_;
    Args expected = c.expected;
    expected.push_back("/GN");
    EXPECT_EQ(started(), expected) << c.file;
    fs::remove(drop);
  }
}

// The launcher's bundle ignores SIGPIPE (and SIGXFSZ); the door starts with both at their
// defaults, as a program started by the BBS would.
TEST_F(LauncherBinary, TheDoorStartsWithSigpipeAndSigxfszAtTheirDefaults) {
  const fs::path drop = dir_ / "node1" / "DOOR.SYS";
  write(drop, join(doorSys(52), "\r\n"));
  ASSERT_EQ(run("'" + drop.string() + "'"), 7) << stderr_;
  std::ifstream in(dir_ / "doors" / "signals.txt");
  std::string label, mask;
  in >> label >> mask;
  ASSERT_EQ(label, "SigIgn:");
  const unsigned long long ignored = std::stoull(mask, nullptr, 16);
  EXPECT_EQ(ignored & (1ULL << (SIGPIPE - 1)), 0u) << mask;
  EXPECT_EQ(ignored & (1ULL << (SIGXFSZ - 1)), 0u) << mask;
}

TEST_F(LauncherBinary, MissingShortOrUnnamedDropFilesEndWithCode1AndAMessage) {
  const fs::path missing = dir_ / "node1" / "DOOR.SYS";
  EXPECT_EQ(run("'" + missing.string() + "'"), 1);
  EXPECT_EQ(stderr_, "hueward-door: cannot read the drop file " + missing.string() +
                         ": No such file or directory\n");

  const fs::path shortfile = dir_ / "node1" / "DOOR32.SYS";
  write(shortfile, "2\r\n5\r\n");
  EXPECT_EQ(run("'" + shortfile.string() + "'"), 1);
  EXPECT_EQ(stderr_, "hueward-door: drop file " + shortfile.string() +
                         ": the file is short: it has 2 lines, and line 6 (the caller's name) is "
                         "missing\n");

  const fs::path chain = dir_ / "node1" / "chain.txt";
  write(chain, join(Args(kChain.begin(), kChain.begin() + 10), "\r\n"));
  EXPECT_EQ(run("'" + chain.string() + "'"), 1);
  EXPECT_EQ(stderr_, "hueward-door: drop file " + chain.string() +
                         ": the file is short: it has 10 lines, and line 11 (the security level) "
                         "is missing\n");

  const fs::path other = dir_ / "node1" / "CALLER.TXT";
  write(other, join(kDoor32, "\n"));
  EXPECT_EQ(run("'" + other.string() + "'"), 1);
  EXPECT_EQ(stderr_, "hueward-door: cannot tell the format of the drop file " + other.string() +
                         " from its name (DOOR.SYS, DOOR32.SYS, DORINFOn.DEF or CHAIN.TXT, in any "
                         "case)\n");

  // A FIFO in the drop file's place is refused at once, never waited on.
  const fs::path fifo = dir_ / "node1" / "DORINFO1.DEF";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(run("'" + fifo.string() + "'"), 1);
  EXPECT_EQ(stderr_,
            "hueward-door: cannot read the drop file " + fifo.string() + ": not a regular file\n");
  const fs::path directory = dir_ / "node2" / "DOOR.SYS";
  fs::create_directories(directory);
  EXPECT_EQ(run("'" + directory.string() + "'"), 1);
  EXPECT_EQ(stderr_,
            "hueward-door: cannot read the drop file " + directory.string() + ": Is a directory\n");

  EXPECT_EQ(run(""), 1);
  EXPECT_NE(stderr_.find("no drop file given"), std::string::npos) << stderr_;
  EXPECT_TRUE(started().empty());

  write(dir_ / "node1" / "DOOR.SYS", join(doorSys(52), "\r\n"));
  fs::remove(dir_ / "doors" / "HUEWARD");
  EXPECT_EQ(run("'" + (dir_ / "node1" / "DOOR.SYS").string() + "'"), 1);
  EXPECT_EQ(stderr_, "hueward-door: cannot start " + (dir_ / "doors" / "HUEWARD").string() +
                         ": No such file or directory\n");
}

// DOOR32.SYS with comm type 2 names the caller's socket; anything else under that handle, and
// a serial line, end the launcher with a message before the door starts.
TEST_F(LauncherBinary, Door32HandlesThatAreNotSocketsAndSerialLinesAreRefused) {
  const fs::path drop = dir_ / "node1" / "DOOR32.SYS";
  const fs::path file = dir_ / "node1" / "some.file";
  write(file, "x");
  struct Case {
    const char* comm_type;
    const char* handle;
    std::string shell;  // what the shell opens or closes for the launcher, around its command
    std::string message;
  } cases[] = {
      {"2", "9", "9<&-",
       "line 2 (the socket handle) is 9, which is not an open handle of this process"},
      {"2", "7", "7<'" + file.string() + "'",
       "line 2 (the socket handle) is 7, a file, not a socket"},
      {"2", "7", "7</dev/null",
       "line 2 (the socket handle) is 7, a character device, not a socket"},
      {"2", "0", "|", "line 2 (the socket handle) is 0, a pipe, not a socket"},
      {"1", "0", "",
       "line 1 (the comm type) is 1, a serial port, which hueward-door cannot take over; set the "
       "door up with the caller on standard input and output (comm type 0) or on a socket (comm "
       "type 2)"},
  };
  for (const auto& c : cases) {
    Args lines = kDoor32;
    lines[0] = c.comm_type;
    lines[1] = c.handle;
    write(drop, join(lines, "\r\n"));
    const std::string quoted = "'" + drop.string() + "'";
    // "|": the launcher's standard input is a pipe.
    int code = c.shell == "|" ? run(quoted, "echo | ") : run(quoted + " " + c.shell);
    EXPECT_EQ(code, 1) << c.shell;
    EXPECT_EQ(stderr_, "hueward-door: drop file " + drop.string() + ": " + c.message + "\n")
        << c.shell;
    EXPECT_TRUE(started().empty()) << c.shell;
  }
}

// A socket under DOOR32.SYS's handle is the caller's line only when it is a stream connected to
// its peer: a BBS's listening socket, a socket never connected and a datagram socket are
// refused with the line's number, before any door starts, each with its line in HUEWARD.LOG.
TEST_F(LauncherBinary, Door32SocketsThatAreNoCallerAreRefused) {
  const fs::path drop = dir_ / "node1" / "DOOR32.SYS";
  write(dir_ / "doors" / "HUEWARD.LOG", "");
  write(drop, join(withLine(withLine(kDoor32, 1, "2"), 2, "5"), "\r\n"));
  const std::string named =
      "hueward-door: drop file " + drop.string() + ": line 2 (the socket handle) is 5, ";
  auto listening = [&]() {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    struct sockaddr_in at {};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(fd, reinterpret_cast<struct sockaddr*>(&at), sizeof at), 0);
    EXPECT_EQ(::listen(fd, 1), 0);
    return std::vector<int>{fd};
  };
  auto pair = [](int type) {
    int ends[2] = {-1, -1};
    EXPECT_EQ(::socketpair(AF_UNIX, type | SOCK_CLOEXEC, 0, ends), 0);
    return std::vector<int>{ends[0], ends[1]};
  };
  struct Case {
    const char* what;
    std::function<std::vector<int>()> make;  // the first is handle 5; the others are kept open
    int code;
    std::string error;
  } cases[] = {
      {"a listening TCP socket", listening, 1,
       named + "a listening socket, not a caller's connection\n"},
      {"a TCP socket never connected",
       [] { return std::vector<int>{::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)}; }, 1,
       named + "an unconnected socket, not a caller's connection\n"},
      {"a datagram socket", [&] { return pair(SOCK_DGRAM); }, 1,
       named + "a datagram socket, not a caller's connection\n"},
      {"a connected stream socket", [&] { return pair(SOCK_STREAM); }, 7, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<int> fds = c.make();
    ASSERT_GE(fds[0], 0);
    EXPECT_EQ(run("'" + drop.string() + "'", "", {{fds[0], 5}}), c.code);
    EXPECT_EQ(stderr_, c.error);
    EXPECT_EQ(started().empty(), c.code != 7);
    for (int fd : fds) ::close(fd);
  }
  std::istringstream log(hue_test_support::readText((dir_ / "doors" / "HUEWARD.LOG").string()));
  int lines = 0;
  for (std::string line; std::getline(log, line); ++lines) {
    EXPECT_TRUE(std::regex_match(line, std::regex("[-0-9T:]{19} node 3 hueward-door \"NIGHT OWL\" "
                                                  "error, exit code 1: drop file .*: line 2 "
                                                  "\\(the socket handle\\) is 5, .* \\(\\d+ s\\)")))
        << line;
  }
  EXPECT_EQ(lines, 3);
}

// How long a run of the real launcher took and how much memory it held at most, as hue-peak
// (built beside the programs) measures it.
struct Measured {
  int code = -1;
  double seconds = 0;
  long peak_kb = 0;
};

Measured measure(Args argv) {
  argv.insert(argv.begin(), hue_test_support::binDir() + "/hue-peak");
  hue_test_support::Launch l;
  l.argv = argv;
  l.in = hue_test_support::Stream::null();
  l.err = hue_test_support::Stream::null();
  hue_test_support::Result r = hue_test_support::run(l);
  Measured m;
  long micros = 0;
  std::istringstream(r.output) >> m.code >> micros >> m.peak_kb;
  m.seconds = static_cast<double>(micros) / 1e6;
  return m;
}

TEST_F(LauncherBinary, HugeDropFilesCostMillisecondsAndAFewMegabytes) {
  const fs::path drop = dir_ / "node1" / "DOOR32.SYS";
  const std::string too_long = " does not end within its first 65536 bytes";
  struct Case {
    const char* what;
    std::string head;  // the file's first bytes
    uintmax_t size;    // the file made this long (a hole, read as NUL bytes), or 0
    int code;          // 7: the fake HUEWARD started
    std::string message;
  } cases[] = {
      {"1 GB of NUL bytes", "", uintmax_t{1} << 30, 1, "line 1 (the comm type)" + too_long},
      {"a 10 MB name line",
       join(Args(kDoor32.begin(), kDoor32.begin() + 5), "\r\n") + std::string(10 << 20, 'N'), 0, 1,
       "line 6 (the caller's name)" + too_long},
      {"the lines used, then 1 GB", join(kDoor32, "\r\n"), uintmax_t{1} << 30, 7, ""},
  };
  for (const auto& c : cases) {
    write(drop, c.head);
    if (c.size > 0) fs::resize_file(drop, c.size);
    fs::remove(dir_ / "doors" / "started.txt");
    Measured m = measure({(dir_ / "doors" / "hueward-door").string(), drop.string()});
    EXPECT_EQ(m.code, c.code) << c.what;
    EXPECT_LT(m.seconds, 1.0) << c.what;
    EXPECT_GT(m.peak_kb, 0) << c.what;
    EXPECT_LT(m.peak_kb, 50 * 1024) << c.what << ": " << m.peak_kb << " KB";
    if (c.code == 1) {
      // The same run again for its message.
      EXPECT_EQ(run("'" + drop.string() + "'"), 1);
      EXPECT_EQ(stderr_, "hueward-door: drop file " + drop.string() +
                             ": the file is too long: " + c.message + "\n")
          << c.what;
      EXPECT_TRUE(started().empty()) << c.what;
    } else {
      EXPECT_EQ(started().size(), 7u) << c.what;
    }
    fs::remove(drop);
  }
}

TEST_F(LauncherBinary, ACallerWithoutAnsiIsToldAndNoDoorStarts) {
  const fs::path drop = dir_ / "node1" / "DOOR.SYS";
  Args lines = doorSys(52);
  lines[19] = "NG";
  write(drop, join(lines, "\r\n"));
  EXPECT_EQ(run("'" + drop.string() + "'"), 0) << stderr_;
  EXPECT_EQ(stdout_, "HUEWARD needs an ANSI terminal. Your colors are unchanged.\r\n");
  EXPECT_EQ(stderr_, "");
  EXPECT_TRUE(started().empty());

  EXPECT_EQ(run("--ansi '" + drop.string() + "'"), 7) << stderr_;
  EXPECT_EQ(stdout_, "");
  EXPECT_EQ(started().size(), 7u);
}

}  // namespace
}  // namespace launcher
