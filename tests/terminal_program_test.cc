// HUEWARD on the terminals callers really have, read back through libvterm: terminals that
// do not know their size (the emulator answers the door's question, or never does), LINES,
// 24 rows, a terminal larger than 80x25, and a door stopped and continued by job control.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <termios.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/door_dir.h"
#include "tests/support/proc_figures.h"
#include "tests/support/process.h"
#include "tests/support/pty.h"
#include "tests/support/pty_program.h"
#include "tests/support/temp_dir.h"
#include "tests/support/user_files.h"

namespace {

namespace fs = std::filesystem;
using namespace hue_test_support;
using Clock = std::chrono::steady_clock;

constexpr const char* kConfig = "; terminal test\nTest BBS\n\n\n7 15 1 11 14 10 12 13 12 3 14\n";

constexpr size_t kOneRecord = kUserCountBytes + kUserRecordBytes;

struct DoorOptions {
  int rows = 25, cols = 80;          // the emulator
  int pty_rows = -1, pty_cols = -1;  // what the pseudo-terminal says (-1: the emulator's)
  bool answers = true;               // the emulator answers the size question
  bool as_job = false;
  std::map<std::string, std::string> env = {};
  std::vector<std::string> args = {};
};

Launch doorLaunch(const DoorDir& dir, const DoorOptions& o) {
  Launch l;
  l.argv = {dir.path("HUEWARD")};
  l.argv.insert(l.argv.end(), o.args.begin(), o.args.end());
  l.env = {{"TERM", "xterm"}, {"LANG", "C.UTF-8"}};
  for (const auto& [k, v] : o.env) l.env[k] = v;
  l.unset_env = {"LC_ALL", "LC_CTYPE"};
  // ESC's hand-off succeeds at once unless a test says otherwise.
  if (!o.env.count("COMSPEC")) l.env["COMSPEC"] = "/bin/true";
  for (const char* name : {"LINES", "COLUMNS"})
    if (!o.env.count(name)) l.unset_env.push_back(name);
  l.pty = PtyLaunch{o.pty_rows >= 0 ? o.pty_rows : o.rows, o.pty_cols >= 0 ? o.pty_cols : o.cols,
                    o.as_job};
  return l;
}

// HUEWARD on a pseudo-terminal with an emulator of the given size.
class Door : public PtyProgram {
 public:
  Door(const DoorDir& dir, const DoorOptions& o)
      : PtyProgram(doorLaunch(dir, o), o.rows, o.cols), started_(Clock::now()) {
    answerQueries(o.answers);
  }

  std::string row(int r) const { return screen().rowUtf8(r); }  // from 1
  bool shows(int r, const std::string& text) const { return screen().shows(r, text); }
  // Rows 1..rows of the screen, each cell's glyph and colors.
  std::vector<std::string> cells(int rows) const {
    std::vector<std::string> out;
    for (int r = 1; r <= rows; ++r) out.push_back(screen().describeRow(r));
    return out;
  }
  bool firstScreenShown() const { return shows(22, "Press ESC when done"); }
  double secondsSinceStart() const {
    return std::chrono::duration<double>(Clock::now() - started_).count();
  }

 private:
  Clock::time_point started_;
};

class TerminalProgram : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(fs::exists(program("HUEWARD"))) << "HUEWARD not built"; }
  // The door's screen on an 80x25 terminal that knows its size, after the same keys.
  std::vector<std::string> reference(const std::string& keys, int rows) {
    DoorDir dir{kConfig};
    Door door(dir, {});
    EXPECT_TRUE(door.pumpUntil([&] { return door.firstScreenShown(); }));
    if (!keys.empty()) door.send(keys);
    door.pumpQuiet();
    return door.cells(rows);
  }
};

// Keys for the screens compared: Down, Space, F1.
const std::string kKeys = "\x1b[B \x1bOP";

TEST_F(TerminalProgram, TerminalOfUnknownSizeThatAnswersGetsItsOwnRows) {
  std::vector<std::string> first = reference("", 24), after = reference(kKeys, 24);
  DoorDir dir{kConfig};
  Door door(dir, {.rows = 24, .pty_rows = 0, .pty_cols = 0});
  ASSERT_TRUE(door.pumpUntil([&] { return door.firstScreenShown(); })) << door.row(22);
  door.pumpQuiet();
  EXPECT_EQ(door.cells(24), first);  // nothing scrolled: every row on its own row
  ASSERT_TRUE(door.send(kKeys));
  door.pumpQuiet();
  EXPECT_EQ(door.cells(24), after);
  // The position report never reached the editor as keys: an ESC ends the door normally.
  ASSERT_TRUE(door.send("\x1b"));
  EXPECT_EQ(door.finish(), 0);
  EXPECT_EQ(door.outputOffence(), "");
  EXPECT_EQ(dir.userFile().size, kOneRecord);
}

TEST_F(TerminalProgram, TerminalThatNeverAnswersIsTakenAs80x25) {
  std::vector<std::string> first = reference("", 25);
  DoorDir dir{kConfig};
  Door door(dir, {.pty_rows = 0, .pty_cols = 0, .answers = false});
  ASSERT_TRUE(door.pumpUntil([&] { return door.firstScreenShown() && door.shows(25, "SYSOP"); }));
  // The question waits at most 500 ms; start-up itself takes a small part of the rest.
  EXPECT_LT(door.secondsSinceStart(), 2.5);
  door.pumpQuiet();
  EXPECT_EQ(door.cells(25), first);
}

TEST_F(TerminalProgram, LinesFromTheEnvironmentWithNoAnswer) {
  std::vector<std::string> first = reference("", 24), after = reference(kKeys, 24);
  DoorDir dir{kConfig};
  Door door(dir,
            {.rows = 24, .pty_rows = 0, .pty_cols = 0, .answers = false, .env = {{"LINES", "24"}}});
  ASSERT_TRUE(door.pumpUntil([&] { return door.firstScreenShown(); }));
  door.pumpQuiet();
  EXPECT_EQ(door.cells(24), first);
  // LINES gave the rows and no question was asked (the columns are 80 without one).
  EXPECT_EQ(door.output().find("\x1b[6n"), std::string::npos);
  ASSERT_TRUE(door.send(kKeys));
  door.pumpQuiet();
  EXPECT_EQ(door.cells(24), after);
}

TEST_F(TerminalProgram, BadLinesValuesFallBackToTheQuestion) {
  std::vector<std::string> first = reference("", 24);
  for (const char* lines : {"abc", "0", "100000", "-24", "24x"}) {
    SCOPED_TRACE(lines);
    DoorDir dir{kConfig};
    Door door(dir, {.rows = 24, .pty_rows = 0, .pty_cols = 0, .env = {{"LINES", lines}}});
    ASSERT_TRUE(door.pumpUntil([&] { return door.firstScreenShown(); }));
    door.pumpQuiet();
    EXPECT_EQ(door.cells(24), first);
  }
}

TEST_F(TerminalProgram, LargerTerminalIsClearedOutsideTheDoorsArea) {
  DoorDir dir{kConfig};
  // The shell's text fills the whole window before the door starts.
  std::string filler;
  for (int r = 1; r <= 43; ++r) filler += "\x1b[" + std::to_string(r) + "H" + std::string(132, 'S');
  Door door(dir, {.rows = 43, .cols = 132});
  door.garble(filler);
  ASSERT_TRUE(door.pumpUntil([&] { return door.firstScreenShown(); }));
  door.pumpQuiet();
  int stale = 0;
  for (int r = 1; r <= 43; ++r)
    for (int c = 1; c <= 132; ++c) {
      if (r <= 25 && c <= 80) continue;
      if (!TerminalScreen::clearedCell(door.screen().cell(r, c)) && ++stale <= 3) {
        ADD_FAILURE() << "row " << r << " column " << c;
      }
    }
  EXPECT_TRUE(door.shows(25, "SYSOP"));
  ASSERT_TRUE(door.send("\x1b"));
  EXPECT_EQ(door.finish(), 0);
  for (int r = 1; r <= 43; ++r) EXPECT_EQ(door.row(r), std::string(132, ' ')) << "row " << r;
  EXPECT_EQ(door.outputOffence(), "");
}

bool waitForState(pid_t pid, char state) {
  for (int i = 0; i < 2000; ++i) {
    if (processState(pid) == state) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

TEST_F(TerminalProgram, StoppedTheTerminalIsAsFoundContinuedRawAndRedrawn) {
  const struct termios found = freshTerminalModes();
  for (int sig : {SIGTSTP, SIGTTIN, SIGTTOU}) {
    SCOPED_TRACE(sig);
    DoorDir dir{kConfig};
    Door door(dir, {.as_job = true});
    ASSERT_TRUE(door.pumpUntil([&] { return door.firstScreenShown(); }));
    ASSERT_TRUE(door.send("\x1b[B "));  // a change, so that the screen is not just the first one
    ASSERT_TRUE(door.pumpUntil([&] { return door.shows(10, " Black      "); }));
    door.pumpQuiet();
    std::vector<std::string> shown = door.cells(25);
    pid_t job = door.foregroundGroup();
    ASSERT_GT(job, 0);
    ::kill(job, sig);
    ASSERT_TRUE(waitForState(job, 'T'));
    door.pumpQuiet(200);
    struct termios stopped;
    ASSERT_EQ(::tcgetattr(door.terminal(), &stopped), 0);
    EXPECT_TRUE(sameTerminalModes(stopped, found)) << "the terminal is not as it was found";
    // The shell draws over the screen while the door is stopped.
    door.garble("\x1b[0m\x1b[2J\x1b[1;1H$ jobs\r\n[1]+  Stopped\r\n$ fg\r\n");
    ::kill(job, SIGCONT);
    ASSERT_TRUE(door.pumpUntil([&] { return door.shows(22, "Press ESC when done"); }));
    door.pumpQuiet();
    EXPECT_EQ(door.cells(25), shown);
    struct termios raw;
    ASSERT_EQ(::tcgetattr(door.terminal(), &raw), 0);
    EXPECT_FALSE(raw.c_lflag & (ICANON | ECHO | ISIG));
    // Keys still work: Ctrl-R is the door's, not the tty's.
    ASSERT_TRUE(door.send("\x12\x1b"));
    EXPECT_EQ(door.finish(), 0);
    struct termios after;
    ASSERT_EQ(::tcgetattr(door.terminal(), &after), 0);
    EXPECT_TRUE(sameTerminalModes(after, found));
  }
}

// Every signal whose default action ends a process: the terminal is given back first. SIGXCPU
// (a CPU limit) and SIGALRM end the door as a caller gone, the record saved; the others end it
// by the signal itself. (SIGXFSZ is ignored, so that a file-size limit is a write error.)
TEST_F(TerminalProgram, EverySignalThatEndsTheDoorGivesTheTerminalBack) {
  const struct termios found = freshTerminalModes();
  struct rlimit core {};  // no core files from the doors that end by a signal
  ::getrlimit(RLIMIT_CORE, &core);
  core.rlim_cur = 0;
  ::setrlimit(RLIMIT_CORE, &core);
  std::vector<int> signals = {SIGQUIT,  SIGUSR1,  SIGUSR2, SIGALRM, SIGXCPU, SIGVTALRM,
                              SIGPROF,  SIGTRAP,  SIGSYS,  SIGPOLL, SIGPWR,  SIGSTKFLT,
                              SIGRTMIN, SIGRTMAX, SIGSEGV, SIGABRT, SIGBUS};
  for (int sig : signals) {
    SCOPED_TRACE(sig);
    DoorDir dir{kConfig};
    Door door(dir, {});
    ASSERT_TRUE(door.pumpUntil([&] { return door.firstScreenShown(); }));
    door.pumpQuiet(100);
    ::kill(door.pid(), sig);
    int status = door.finish();
    int ended_by = door.signal();
    struct termios after;
    ASSERT_EQ(::tcgetattr(door.terminal(), &after), 0);
    EXPECT_TRUE(sameTerminalModes(after, found)) << "the terminal was left raw";
    std::string out = door.output();
    if (sig == SIGXCPU || sig == SIGALRM) {
      EXPECT_TRUE(status == 0 && ended_by == 0) << status;
      EXPECT_EQ(dir.userFile().size, kOneRecord);  // saved, as for a caller gone
      EXPECT_TRUE(door.screen().blank(25));
    } else {
      EXPECT_EQ(ended_by, sig) << status;
      EXPECT_TRUE(out.ends_with("\x1b[?7h\x1b[0m\x1b[?25h")) << out.substr(out.size() - 20);
    }
  }
}

double secondsBetween(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

TEST_F(TerminalProgram, TimeLimitMessageStaysTwoSecondsUnlessAKeyComes) {
  for (bool key : {false, true}) {
    SCOPED_TRACE(key ? "a key" : "no key");
    DoorDir dir{kConfig};
    Door door(dir, {.args = {"/M0"}});
    ASSERT_TRUE(door.pumpUntil([&] { return door.shows(3, "Time limit reached!"); }));
    size_t at = door.output().size() - 1;  // the message's last byte has come
    Clock::time_point shown = door.timeOfByte(at);
    if (key) {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      ASSERT_TRUE(door.send("x"));
    }
    ASSERT_TRUE(door.pumpUntil([&] { return !door.shows(3, "Time limit reached!"); }));
    double held = secondsBetween(shown, door.timeOfNextRead(at));
    // The record was on file before the pause.
    EXPECT_EQ(dir.userFile().size, kOneRecord);
    if (key) {
      EXPECT_LT(held, 1.5);
    } else {
      EXPECT_GE(held, 1.9);
      EXPECT_LT(held, 5.0);
    }
    EXPECT_EQ(door.finish(), 0);
    EXPECT_TRUE(door.screen().blank(25));
  }
}

TEST_F(TerminalProgram, HangUpDuringTheTimeLimitMessageLosesNothing) {
  DoorDir dir{kConfig};
  Door door(dir, {.args = {"/M0", "/Ulate_caller"}});
  ASSERT_TRUE(door.pumpUntil([&] { return door.shows(3, "Time limit reached!"); }));
  door.hangUp();
  EXPECT_EQ(door.finish(), 0);
  UserFileView dat = dir.userFile();
  ASSERT_EQ(dat.size, kOneRecord);
  EXPECT_EQ(dat.names(), std::vector<std::string>{"LATE CALLER"});
}

TEST_F(TerminalProgram, FailedHandOffStaysReadableTheRecordIsSavedAndTheEndIsClean) {
  // The real HUEPUSH on a BBS whose configuration it does not accept, and on a directory that
  // holds no CONFIG.SL2 at all.
  struct Case {
    std::vector<std::string> mkhost;  // empty: no host is made
    std::string printed;              // what HUEPUSH printed
    int code;
  };
  for (const Case& c :
       {Case{{"--version", "199"}, "Version mismatch -- Please run CONFIG program", 1},
        Case{{}, "Could not open CONFIG File", 3}}) {
    SCOPED_TRACE(c.printed);
    TempDir host;
    if (!c.mkhost.empty()) makeHost(host.path(), c.mkhost);
    DoorDir dir{kConfig};
    makeDoorDir(dir.dir(), {"HUEPUSH"});
    Door door(dir, {.rows = 24, .env = {{"SLBBS", host.path()}, {"COMSPEC", "/bin/sh"}}});
    ASSERT_TRUE(door.pumpUntil([&] { return door.firstScreenShown(); }));
    ASSERT_TRUE(door.send("y\x1b"));
    const std::string line =
        "Your colors could not be stored (code " + std::to_string(c.code) + ").";
    ASSERT_TRUE(door.pumpUntil([&] { return door.shows(24, line); })) << door.row(24);
    size_t at = door.output().size() - 1;
    Clock::time_point shown = door.timeOfByte(at);
    // What HUEPUSH printed (at the door's cursor, wrapping at the edge) stays beside it.
    std::string screen;
    for (int r = 1; r <= 24; ++r) screen += door.row(r);
    EXPECT_NE(screen.find(c.printed), std::string::npos);
    VTermScreenCell cell = door.screen().cell(24, 1);
    EXPECT_TRUE(TerminalScreen::isAnsi(cell.bg, 1));  // red
    EXPECT_TRUE(cell.attrs.bold);                     // white
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(dir.userFile().size, kOneRecord);  // saved while the line is shown
    ASSERT_TRUE(door.pumpUntil([&] { return !door.shows(24, line); }));
    EXPECT_GE(secondsBetween(shown, door.timeOfNextRead(at)), 1.9);
    EXPECT_EQ(door.finish(), 0);
    EXPECT_TRUE(door.screen().blank(24));  // HUEPUSH's text went with the rest
    EXPECT_EQ(dir.userFile().records.at(0).colors.at(0), 14);
  }
}

TEST_F(TerminalProgram, StopAndContinueDuringTheHandOff) {
  DoorDir dir{kConfig};
  dir.write("slow-shell", "#!/bin/sh\nsleep 1\n", 0755);
  Door door(dir, {.as_job = true, .env = {{"COMSPEC", dir.path("slow-shell")}}});
  ASSERT_TRUE(door.pumpUntil([&] { return door.firstScreenShown(); }));
  pid_t job = door.foregroundGroup();
  ASSERT_TRUE(door.send("\x1b"));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ::kill(job, SIGTSTP);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ::kill(job, SIGCONT);
  EXPECT_EQ(door.finish(), 0);
  struct termios after;
  ASSERT_EQ(::tcgetattr(door.terminal(), &after), 0);
  EXPECT_TRUE(sameTerminalModes(after, freshTerminalModes()));
  EXPECT_EQ(dir.userFile().size, kOneRecord);
}

}  // namespace
