// The real HUEWARD binary: copies of it in a temporary door directory, run on a
// pseudo-terminal whose output is read back through libvterm, many at once on one file,
// HUEWARD.LOG as the sysop leaves it, and a wall clock that is stepped while the door runs.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/door_dir.h"
#include "tests/support/process.h"
#include "tests/support/pty_program.h"
#include "tests/support/temp_dir.h"
#include "tests/support/user_files.h"

namespace {

namespace fs = std::filesystem;
using namespace hue_test_support;

constexpr const char* kConfig = "; test door\nTest BBS\n\n\n7 15 1 11 14 10 12 13 12 3 14\n";

CallerColors record(const std::string& name, int8_t color) {
  return {name, std::vector<int8_t>(11, color)};
}

// Runs the program with standard input from a file (or /dev/null), output to files.
std::unique_ptr<Process> spawnDoor(const DoorDir& d, const std::vector<std::string>& args,
                                   const std::string& input = "/dev/null",
                                   const std::string& out = "/dev/null",
                                   const std::string& err = "/dev/null") {
  Launch l;
  l.argv = {d.path("HUEWARD")};
  l.argv.insert(l.argv.end(), args.begin(), args.end());
  l.in = Stream::file(input);
  l.out = Stream::file(out);
  l.err = Stream::file(err);
  return std::make_unique<Process>(l);
}

int runDoor(const DoorDir& d, const std::vector<std::string>& args,
            const std::string& input = "/dev/null", const std::string& out = "/dev/null",
            const std::string& err = "/dev/null") {
  return spawnDoor(d, args, input, out, err)->wait();
}

// HUEWARD on a pseudo-terminal of 80x25, its output fed into the terminal emulator.
PtyProgram onPty(const DoorDir& d, const std::vector<std::string>& args,
                 const std::map<std::string, std::string>& env = {}) {
  Launch l;
  l.argv = {d.path("HUEWARD")};
  l.argv.insert(l.argv.end(), args.begin(), args.end());
  l.env = {{"TERM", "xterm"}, {"LANG", "C.UTF-8"}};
  l.env.insert(env.begin(), env.end());
  l.unset_env = {"LC_ALL"};
  return PtyProgram(l);
}

// libfaketime (Debian's libfaketime), the library that, preloaded into a program, shows it a
// wall clock set off from the real one by an offset it reads from a file; "" when it is not
// installed.
std::string fakeTimeLibrary() {
  std::error_code ec;
  std::vector<fs::path> dirs = {"/usr/lib"};
  for (const auto& entry : fs::directory_iterator("/usr/lib", ec)) dirs.push_back(entry.path());
  for (const fs::path& dir : dirs) {
    fs::path library = dir / "faketime" / "libfaketime.so.1";
    if (fs::exists(library, ec)) return library.string();
  }
  return "";
}

// The offset of the wall clock a door under libfaketime sees, in seconds: the file it reads
// (again at every reading of the clock), replaced whole so that it is never read half-written.
void setWallClockOffset(const DoorDir& d, int seconds) {
  d.write("clock.new", (seconds < 0 ? "" : "+") + std::to_string(seconds) + "\n");
  fs::rename(d.path("clock.new"), d.path("clock"));
}

bool isBlank(const std::string& row) {
  return row.find_first_not_of(' ') == std::string::npos;
}

class DoorProgram : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(fs::exists(program("HUEWARD"))) << "HUEWARD not built"; }
};

TEST_F(DoorProgram, StatusLineOnATerminalThenEscRestoresIt) {
  DoorDir d{kConfig};
  PtyProgram door = onPty(d, {"/Upty_caller", "/T60", "/M45"});
  const TerminalScreen& screen = door.screen();
  ASSERT_TRUE(door.pumpUntil([&] { return screen.shows(25, "PTY CALLER"); })) << screen.rowText(25);
  EXPECT_EQ(screen.rowText(25).substr(0, 79),
            " User: PTY CALLER                Access: 255/255  Time:  15/  60 Node 0  Color ");
  EXPECT_TRUE(TerminalScreen::isAnsi(screen.cell(25, 4).bg, 4)) << "status line background is blue";
  struct termios raw;
  ASSERT_EQ(tcgetattr(door.terminal(), &raw), 0);
  EXPECT_EQ(raw.c_lflag & (ICANON | ECHO), 0u) << "raw mode while the door runs";

  ASSERT_TRUE(door.send("\x1b"));
  // The screen is cleared and row 25 blanked by the door's end.
  door.pumpUntil([&] { return isBlank(screen.rowText(25)); });
  int code = door.finish(10'000);
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(isBlank(screen.rowText(25))) << screen.rowText(25);
  // The terminal's modes are back as they were.
  struct termios after;
  ASSERT_EQ(tcgetattr(door.terminal(), &after), 0);
  EXPECT_EQ(after.c_lflag & (ICANON | ECHO), static_cast<tcflag_t>(ICANON | ECHO));
  EXPECT_EQ(door.outputOffence(), "");
  UserFileView f = d.userFile();
  EXPECT_EQ(f.count, 1);
  EXPECT_EQ(f.names(), std::vector<std::string>{"PTY CALLER"});
}

TEST_F(DoorProgram, TerminationSignalSavesTheRecordAndRestoresTheTerminal) {
  DoorDir d{kConfig};
  const std::vector<uint8_t> known = userFileBytes({record("KNOWN", 3)});
  d.write("HUEWARD.DAT", known);
  PtyProgram door = onPty(d, {"/Uknown"});
  const TerminalScreen& screen = door.screen();
  ASSERT_TRUE(door.pumpUntil([&] { return screen.shows(25, "KNOWN"); }));
  kill(door.pid(), SIGTERM);
  door.pumpUntil([&] { return isBlank(screen.rowText(25)); });
  EXPECT_EQ(door.finish(10'000), 0);
  EXPECT_TRUE(isBlank(screen.rowText(25)));
  struct termios after;
  ASSERT_EQ(tcgetattr(door.terminal(), &after), 0);
  EXPECT_EQ(after.c_lflag & (ICANON | ECHO), static_cast<tcflag_t>(ICANON | ECHO));
  EXPECT_EQ(door.outputOffence(), "");
  // The known caller's record is written back in place: the file is unchanged.
  EXPECT_EQ(readFile(d.dir() + "HUEWARD.DAT"), known);
}

TEST_F(DoorProgram, HangUpSavesTheRecord) {
  DoorDir d{kConfig};
  PtyProgram door = onPty(d, {"/Ugone"});
  ASSERT_TRUE(door.pumpUntil([&] { return door.screen().shows(25, "GONE"); }));
  door.hangUp();
  EXPECT_EQ(door.finish(10'000), 0);
  EXPECT_EQ(d.userFile().names(), std::vector<std::string>{"GONE"});
}

TEST_F(DoorProgram, EndOfInputSavesTheRecord) {
  DoorDir d{kConfig};
  EXPECT_EQ(runDoor(d, {"/Ueof"}), 0);
  UserFileView f = d.userFile();
  EXPECT_EQ(f.count, 1);
  EXPECT_EQ(f.size, kUserCountBytes + kUserRecordBytes);
  EXPECT_EQ(f.names(), std::vector<std::string>{"EOF"});
}

TEST_F(DoorProgram, ManyNodesAtOnceLoseNoRecord) {
  DoorDir d{kConfig};
  d.write("HUEWARD.DAT", userFileBytes({record("KNOWN", 3)}));
  d.write("esc", "\x1b");
  std::vector<std::unique_ptr<Process>> doors;
  constexpr int kNew = 32, kKnown = 16;
  for (int i = 0; i < kNew; ++i) {
    // Half end at the end of input, half on an ESC from a file.
    std::string input = i % 2 ? d.dir() + "esc" : "/dev/null";
    doors.push_back(spawnDoor(d, {"/UNEW_" + std::to_string(i)}, input));
    if (i < kKnown) doors.push_back(spawnDoor(d, {"/Uknown"}));
  }
  for (auto& door : doors) EXPECT_EQ(door->wait(), 0);
  UserFileView f = d.userFile();
  EXPECT_EQ(f.count, 1 + kNew);
  EXPECT_EQ(f.size, kUserCountBytes + kUserRecordBytes * (1 + kNew));
  std::map<std::string, int> seen;
  for (const auto& n : f.names()) ++seen[n];
  EXPECT_EQ(seen["KNOWN"], 1);
  for (int i = 0; i < kNew; ++i) EXPECT_EQ(seen["NEW " + std::to_string(i)], 1) << i;
  EXPECT_EQ(f.names().front(), "KNOWN");
}

TEST_F(DoorProgram, ResetEmptiesTheUserFile) {
  DoorDir d{kConfig};
  d.write("HUEWARD.DAT", userFileBytes({record("A", 1), record("B", 2)}));
  EXPECT_EQ(runDoor(d, {"/X"}), 0);
  EXPECT_EQ(readFile(d.dir() + "HUEWARD.DAT"), emptyUserFile());
}

TEST_F(DoorProgram, HelpAndRefusedDirectoryUseTheirChannels) {
  DoorDir d{kConfig};
  std::string out = d.dir() + "out", err = d.dir() + "err";
  EXPECT_EQ(runDoor(d, {"/?"}, "/dev/null", out, err), 0);
  EXPECT_EQ(d.read("out").substr(0, 23), "(Version 1.5)\nSyntax:\n\n");
  EXPECT_EQ(d.read("err"), "");

  DoorDir deep(kConfig, {"HUEWARD"},
               81);  // 13 characters more than the 68 a program directory may have
  ASSERT_EQ(deep.dir().size(), 81u);
  std::string deep_out = deep.dir() + "out", deep_err = deep.dir() + "err";
  EXPECT_EQ(runDoor(deep, {"/?"}, "/dev/null", deep_out, deep_err), 1);
  EXPECT_EQ(deep.read("err"),
            "Program directory too long (at most 68 characters): " + deep.dir() + "\n");
  EXPECT_EQ(deep.read("out"), "");
}

// A BBS whose name macro keeps the spaces (/U%U) splits a caller's name into words: "Bob /X",
// "Bob /M5000" and "Bob Smith" must never reach other callers' records or the time limit. Each
// command line runs on a door directory with HUEWARD.DAT holding two callers, HUEWARD.LOG
// and a command interpreter that records every hand-off; the caller presses ESC at once.
TEST_F(DoorProgram, WordsOfANameThatLookLikeOptionsAreRefused) {
  const std::vector<uint8_t> two = userFileBytes({record("BOB", 3), record("ANN", 5)});
  const std::string reset_refused = "/X was given with other words: nothing was reset.";
  auto twice = [](char letter) {
    return std::string("/") + letter + " was given more than once: the door did not start.";
  };
  struct Case {
    const char* what;
    std::vector<std::string> args;
    int code;
    std::string error;   // standard error, whole
    bool handed_off;     // the hand-off line was run
    std::string ending;  // how HUEWARD.LOG's one line says the run ended
    std::vector<uint8_t> dat;
  } cases[] = {
      {"Bob /X",
       {"/UBob", "/X", "/A10", "/O1", "/T60", "/M30"},
       1,
       reset_refused + "\n",
       false,
       "error, exit code 1: " + reset_refused,
       two},
      {"Bob /M5000",
       {"/UBob", "/M5000", "/A10", "/O1", "/T60", "/M30"},
       1,
       twice('M') + "\n",
       false,
       "error, exit code 1: " + twice('M'),
       two},
      {"Bob Smith",
       {"/UBob", "Smith", "/A10", "/O1", "/T60", "/M30"},
       0,
       "",
       true,
       "saved and handed off",
       two},
      {"a duplicated /I",
       {"/UBob", "/I3", "/O1", "/i0"},
       1,
       twice('I') + "\n",
       false,
       "error, exit code 1: " + twice('I'),
       two},
      {"/X alone", {"/X"}, 0, "", false, "user file reset (/X)", emptyUserFile()},
      {"/X /?", {"/X", "/?"}, 0, "", false, "user file reset (/X)", emptyUserFile()},
      {"a caller's usual line",
       {"/UAnn", "/A10", "/F20", "/O2", "/T60", "/M30"},
       0,
       "",
       true,
       "saved and handed off",
       two},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DoorDir d{kConfig};
    d.write("HUEWARD.DAT", two);
    d.write("HUEWARD.LOG", "");
    d.write("esc", "\x1b");
    d.write("shell", "#!/bin/sh\necho \"$2\" >> \"$0.ran\"\n", 0755);
    Launch l;
    l.argv = {d.path("HUEWARD")};
    l.argv.insert(l.argv.end(), c.args.begin(), c.args.end());
    l.env = {{"COMSPEC", d.path("shell")}};
    l.in = Stream::file(d.path("esc"));
    l.out = Stream::null();
    l.err = Stream::pipe();
    Result r = run(l);
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.error, c.error);
    EXPECT_EQ(fs::exists(d.path("shell.ran")), c.handed_off);
    EXPECT_EQ(readFile(d.path("HUEWARD.DAT")), c.dat);
    std::smatch m;
    std::string log = d.read("HUEWARD.LOG");
    ASSERT_TRUE(std::regex_match(log, m,
                                 std::regex("[-0-9T:]{19} node \\d+ HUEWARD \"[A-Z]*\" "
                                            "(.*) \\(\\d+ s\\)\n")))
        << log;
    EXPECT_EQ(m[1], c.ending);
  }
}

// HUEWARD.LOG that is a directory, read-only, a FIFO (with nobody reading it) or a symbolic
// link to a file outside the door directory: each run ends as without a log, at once, and the
// log (and the file the link names) is left as it was.
TEST_F(DoorProgram, ALogThatCannotBeWrittenChangesNoEnd) {
  TempDir outside;
  outside.write("passwd", "root:x:0:0::/root:/bin/sh\n");
  for (const char* kind : {"directory", "read-only", "FIFO", "link"}) {
    SCOPED_TRACE(kind);
    DoorDir d{kConfig};
    std::string log = d.path("HUEWARD.LOG");
    if (std::string(kind) == "directory") {
      fs::create_directory(log);
    } else if (std::string(kind) == "link") {
      fs::create_symlink(outside / "passwd", log);
    } else if (std::string(kind) == "read-only") {
      d.write("HUEWARD.LOG", "kept\n", 0444);
    } else {
      ASSERT_EQ(::mkfifo(log.c_str(), 0666), 0);
    }
    d.write("esc", "\x1b");
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(runDoor(d, {"/Uesc"}, d.path("esc")), 0);
    EXPECT_EQ(runDoor(d, {"/Ueof"}), 0);
    EXPECT_EQ(d.userFile().names(), (std::vector<std::string>{"ESC", "EOF"}));
    std::string out = d.path("out");
    EXPECT_EQ(runDoor(d, {"/?"}, "/dev/null", out), 0);
    EXPECT_EQ(d.read("out").substr(0, 14), "(Version 1.5)\n");
    fs::remove(d.path("HUEWARD.DAT"));
    EXPECT_EQ(runDoor(d, {"/Ugone"}), 1);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    if (std::string(kind) == "read-only") {
      EXPECT_EQ(d.read("HUEWARD.LOG"), "kept\n");
    }
    EXPECT_EQ(outside.read("passwd"), "root:x:0:0::/root:/bin/sh\n");
  }
}

// 64 doors ending at once, each with one append: 64 whole lines, one for each caller.
TEST_F(DoorProgram, SixtyFourDoorsEndingAtOnceLeaveSixtyFourWholeLines) {
  DoorDir d{kConfig};
  d.write("HUEWARD.LOG", "");
  d.write("esc", "\x1b");
  constexpr int kDoors = 64;
  std::vector<std::unique_ptr<Process>> doors;
  for (int i = 0; i < kDoors; ++i) {
    // Half end on an ESC (HUEPUSH is missing: the hand-off fails), half at the end of input.
    std::string input = i % 2 ? d.path("esc") : "/dev/null";
    doors.push_back(
        spawnDoor(d, {"/UCALLER_" + std::to_string(i), "/O" + std::to_string(i)}, input));
  }
  for (auto& door : doors) EXPECT_EQ(door->wait(), 0);
  std::istringstream log(d.read("HUEWARD.LOG"));
  std::regex whole(
      "\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2} node (\\d+) HUEWARD \"CALLER (\\d+)\" "
      "(caller gone|saved, hand-off failed with code \\d+) \\(\\d+ s\\)");
  std::set<int> callers;
  std::string line;
  int lines = 0;
  while (std::getline(log, line)) {
    ++lines;
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, whole)) << line;
    EXPECT_EQ(m[1], m[2]) << line;
    int caller = std::stoi(m[2]);
    EXPECT_EQ(m[3] == "caller gone", caller % 2 == 0) << line;
    callers.insert(caller);
  }
  EXPECT_EQ(lines, kDoors);
  EXPECT_EQ(callers.size(), static_cast<size_t>(kDoors));
  EXPECT_EQ(d.read("HUEWARD.LOG").back(), '\n');
}

// The wall clock stepped under the real door a moment after its start, by +2 h (a clock set
// right, a time server reached at last) and by -1 h; the machine's own clock is never set:
// libfaketime shows the door a wall clock that follows a file of the test's and leaves its
// monotonic clock alone. The door, with an idle time-out of one minute, runs on after the step
// with its minutes left unchanged; at ESC it saves and hands off as always, and its line in
// HUEWARD.LOG counts the seconds the visit really lasted (neither 7,200 more nor 0) at the
// time of day of the stepped clock.
TEST_F(DoorProgram, AStepOfTheWallClockMovesOnlyTheTimeOfDay) {
  using Steady = std::chrono::steady_clock;
  using Wall = std::chrono::system_clock;
  auto whole = [](auto duration) {
    return std::chrono::duration_cast<std::chrono::seconds>(duration).count();
  };
  const std::string faketime = fakeTimeLibrary();
  ASSERT_FALSE(faketime.empty()) << "libfaketime is not installed (make deps installs it)";
  std::map<std::string, std::string> env = {{"LD_PRELOAD", faketime},
                                            {"FAKETIME_DONT_FAKE_MONOTONIC", "1"},
                                            {"FAKETIME_NO_CACHE", "1"},
                                            {"NO_FAKE_STAT", "1"},
                                            {"TZ", "UTC0"},
                                            {"COMSPEC", "/bin/true"}};
#ifdef __SANITIZE_ADDRESS__
  // The sanitizers' runtime refuses to start after another preloaded library unless told to.
  // Preloading the runtime itself first instead would carry it into the hand-off's shell,
  // which it hangs.
  const char* asan = std::getenv("ASAN_OPTIONS");
  env["ASAN_OPTIONS"] = std::string(asan ? asan : "") + ":verify_asan_link_order=0";
#endif
  // The visit goes on this long after the step, so that its seconds are told from 0 and a door
  // that counted on the wall clock would have ended at the step.
  constexpr auto kAfterStep = std::chrono::seconds(2);
  for (int offset : {2 * 3600, -3600}) {
    SCOPED_TRACE("wall clock stepped by " + std::to_string(offset) + " s");
    DoorDir d{kConfig};
    d.write("HUEWARD.LOG", "");
    setWallClockOffset(d, 0);
    env["FAKETIME_TIMESTAMP_FILE"] = d.path("clock");
    const Steady::time_point launched = Steady::now();
    PtyProgram door = onPty(d, {"/Ustepped", "/I1", "/T60", "/M45"}, env);
    const TerminalScreen& screen = door.screen();
    const std::string minutes = "Time:  15/  60";
    ASSERT_TRUE(door.pumpUntil([&] { return screen.shows(25, "STEPPED"); })) << screen.rowText(25);
    ASSERT_TRUE(screen.shows(25, minutes)) << screen.rowText(25);
    const Steady::time_point shown = Steady::now();
    setWallClockOffset(d, offset);
    ASSERT_TRUE(door.pumpUntil([&] { return Steady::now() - shown >= kAfterStep; }))
        << "the door ended at the step: " << d.read("HUEWARD.LOG");
    EXPECT_TRUE(screen.shows(25, minutes)) << screen.rowText(25);
    const Wall::time_point esc_wall = Wall::now();
    const Steady::time_point esc = Steady::now();
    ASSERT_TRUE(door.send("\x1b"));
    EXPECT_EQ(door.finish(), 0);
    const Steady::time_point ended = Steady::now();
    const Wall::time_point ended_wall = Wall::now();
    EXPECT_EQ(d.userFile().names(), std::vector<std::string>{"STEPPED"});

    std::string log = d.read("HUEWARD.LOG");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(
        log, m,
        std::regex("(\\d{4})-(\\d\\d)-(\\d\\d)T(\\d\\d):(\\d\\d):(\\d\\d) node \\d+ "
                   "HUEWARD \"STEPPED\" saved and handed off \\((\\d+) s\\)\n")))
        << log;
    // The door's count runs from before its first screen to after the ESC, and within the
    // test's own from the launch to the end.
    int64_t seconds = std::stoll(m[7]);
    EXPECT_GE(seconds, whole(esc - shown)) << log;
    EXPECT_LE(seconds, whole(ended - launched) + 1) << log;
    // The stamp is the time of day of the stepped clock when the door ended (TZ=UTC0).
    std::tm stamp{};
    stamp.tm_year = std::stoi(m[1]) - 1900;
    stamp.tm_mon = std::stoi(m[2]) - 1;
    stamp.tm_mday = std::stoi(m[3]);
    stamp.tm_hour = std::stoi(m[4]);
    stamp.tm_min = std::stoi(m[5]);
    stamp.tm_sec = std::stoi(m[6]);
    int64_t stamped = ::timegm(&stamp);
    EXPECT_GE(stamped, whole(esc_wall.time_since_epoch()) + offset) << log;
    EXPECT_LE(stamped, whole(ended_wall.time_since_epoch()) + offset) << log;
  }
}

}  // namespace
