// HUEWARD on the terminals callers really have, read back through libvterm: terminals that
// do not know their size (the emulator answers the door's question, or never does), LINES,
// 24 rows, a terminal larger than 80x25, and a door stopped and continued by job control.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vterm.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "platform/cp437.h"
#include "tests/child_process.h"
#include "tests/pty_terminal.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kConfig = "; terminal test\nTest BBS\n\n\n7 15 1 11 14 10 12 13 12 3 14\n";

// A door directory with a copy of HUEWARD, HUEWARD.CFG and an empty HUEWARD.DAT.
class DoorDir {
 public:
  DoorDir() {
    fs::copy_file(hue_test_support::program("HUEWARD"), tmp_ / "HUEWARD");
    fs::permissions(tmp_ / "HUEWARD", fs::perms::owner_all);
    write("HUEWARD.CFG", kConfig);
    write("HUEWARD.DAT", std::string(2, '\0'));
  }
  std::string path(const std::string& name) const { return tmp_ / name; }
  void write(const std::string& name, const std::string& bytes, bool executable = false) const {
    std::ofstream(path(name), std::ios::binary) << bytes;
    if (executable) fs::permissions(path(name), fs::perms::owner_all);
  }
  std::string read(const std::string& name) const {
    std::ifstream in(path(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  hue_test_support::TempDir tmp_;
};

struct DoorOptions {
  int rows = 25, cols = 80;          // the emulator
  int pty_rows = -1, pty_cols = -1;  // what the pseudo-terminal says (-1: the emulator's)
  bool answers = true;               // the emulator answers the size question
  bool as_job = false;
  std::map<std::string, std::string> env = {};
  std::vector<std::string> args = {};
};

// HUEWARD on a pseudo-terminal with an emulator of the given size.
class Door {
 public:
  Door(const DoorDir& dir, const DoorOptions& o) : term_(o.rows, o.cols) {
    term_.answerQueries(o.answers);
    hue_test_support::PtyTerminal::Options p;
    p.program = dir.path("HUEWARD");
    p.argv = {p.program};
    p.argv.insert(p.argv.end(), o.args.begin(), o.args.end());
    p.env = {{"TERM", "xterm"}, {"LANG", "C.UTF-8"}};
    for (const auto& [k, v] : o.env) p.env[k] = v;
    p.unset_env = {"LC_ALL", "LC_CTYPE"};
    // ESC's hand-off succeeds at once unless a test says otherwise.
    if (!o.env.count("COMSPEC")) p.env["COMSPEC"] = "/bin/true";
    for (const char* name : {"LINES", "COLUMNS"})
      if (!o.env.count(name)) p.unset_env.push_back(name);
    p.pty_rows = o.pty_rows;
    p.pty_cols = o.pty_cols;
    p.as_job = o.as_job;
    started_ = Clock::now();
    EXPECT_TRUE(term_.start(p));
  }

  bool pumpUntil(const std::function<bool()>& done) { return term_.pumpUntil(done); }
  void pumpQuiet(int quiet_ms = 300) { term_.pumpQuiet(quiet_ms); }
  void send(const std::string& bytes) { ASSERT_TRUE(term_.send(bytes)); }
  int waitExit() {
    int status = term_.finish();
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
  }

  std::string row(int r) const {  // UTF-8, from 1
    std::string out;
    for (int col = 1; col <= term_.cols(); ++col) {
      uint32_t ch = term_.cell(r - 1, col - 1).chars[0];
      platform::appendUtf8(out, ch == 0 ? U' ' : static_cast<char32_t>(ch));
    }
    return out;
  }
  bool shows(int r, const std::string& text) const {
    return row(r).find(text) != std::string::npos;
  }
  // Rows 1..rows of the screen, each cell's glyph and colors.
  std::vector<std::string> cells(int rows, int cols = 80) const {
    std::vector<std::string> out;
    for (int r = 0; r < rows; ++r) {
      std::string line;
      for (int c = 0; c < cols; ++c) {
        VTermScreenCell cell = term_.cell(r, c);
        bool blank = cell.chars[0] == 0 || cell.chars[0] == ' ';
        line += std::to_string(blank ? 32 : cell.chars[0]) + "/" + color(cell.bg) +
                (blank ? "" : "/" + color(cell.fg) + (cell.attrs.bold ? "b" : "")) + " ";
      }
      out.push_back(line);
    }
    return out;
  }
  bool firstScreenShown() const { return shows(22, "Press ESC when done"); }
  double secondsSinceStart() const {
    return std::chrono::duration<double>(Clock::now() - started_).count();
  }
  hue_test_support::PtyTerminal& term() { return term_; }

 private:
  static std::string color(const VTermColor& c) {
    if (VTERM_COLOR_IS_DEFAULT_FG(&c) || VTERM_COLOR_IS_DEFAULT_BG(&c)) return "d";
    return VTERM_COLOR_IS_INDEXED(&c) ? std::to_string(c.indexed.idx) : "rgb";
  }
  hue_test_support::PtyTerminal term_;
  Clock::time_point started_;
};

class TerminalProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(hue_test_support::program("HUEWARD"))) GTEST_SKIP() << "HUEWARD not built";
  }
  // The door's screen on an 80x25 terminal that knows its size, after the same keys.
  std::vector<std::string> reference(const std::string& keys, int rows) {
    DoorDir dir;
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
  DoorDir dir;
  Door door(dir, {.rows = 24, .pty_rows = 0, .pty_cols = 0});
  ASSERT_TRUE(door.pumpUntil([&] { return door.firstScreenShown(); })) << door.row(22);
  door.pumpQuiet();
  EXPECT_EQ(door.cells(24), first);  // nothing scrolled: every row on its own row
  door.send(kKeys);
  door.pumpQuiet();
  EXPECT_EQ(door.cells(24), after);
  // The position report never reached the editor as keys: an ESC ends the door normally.
  door.send("\x1b");
  EXPECT_EQ(door.waitExit(), 0);
  EXPECT_EQ(dir.read("HUEWARD.DAT").size(), 54u);
}

TEST_F(TerminalProgram, TerminalThatNeverAnswersIsTakenAs80x25) {
  std::vector<std::string> first = reference("", 25);
  DoorDir dir;
  Door door(dir, {.pty_rows = 0, .pty_cols = 0, .answers = false});
  ASSERT_TRUE(door.pumpUntil([&] { return door.firstScreenShown() && door.shows(25, "SYSOP"); }));
  // The question waits at most 500 ms; start-up itself takes a small part of the rest.
  EXPECT_LT(door.secondsSinceStart(), 2.5);
  door.pumpQuiet();
  EXPECT_EQ(door.cells(25), first);
}

TEST_F(TerminalProgram, LinesFromTheEnvironmentWithNoAnswer) {
  std::vector<std::string> first = reference("", 24), after = reference(kKeys, 24);
  DoorDir dir;
  Door door(dir,
            {.rows = 24, .pty_rows = 0, .pty_cols = 0, .answers = false, .env = {{"LINES", "24"}}});
  ASSERT_TRUE(door.pumpUntil([&] { return door.firstScreenShown(); }));
  door.pumpQuiet();
  EXPECT_EQ(door.cells(24), first);
  // LINES gave the rows and no question was asked (the columns are 80 without one).
  EXPECT_EQ(door.term().output().find("\x1b[6n"), std::string::npos);
  door.send(kKeys);
  door.pumpQuiet();
  EXPECT_EQ(door.cells(24), after);
}

TEST_F(TerminalProgram, BadLinesValuesFallBackToTheQuestion) {
  std::vector<std::string> first = reference("", 24);
  for (const char* lines : {"abc", "0", "100000", "-24", "24x"}) {
    SCOPED_TRACE(lines);
    DoorDir dir;
    Door door(dir, {.rows = 24, .pty_rows = 0, .pty_cols = 0, .env = {{"LINES", lines}}});
    ASSERT_TRUE(door.pumpUntil([&] { return door.firstScreenShown(); }));
    door.pumpQuiet();
    EXPECT_EQ(door.cells(24), first);
  }
}

TEST_F(TerminalProgram, LargerTerminalIsClearedOutsideTheDoorsArea) {
  DoorDir dir;
  // The shell's text fills the whole window before the door starts.
  std::string filler;
  for (int r = 1; r <= 43; ++r) filler += "\x1b[" + std::to_string(r) + "H" + std::string(132, 'S');
  Door door(dir, {.rows = 43, .cols = 132});
  door.term().garble(filler);
  ASSERT_TRUE(door.pumpUntil([&] { return door.firstScreenShown(); }));
  door.pumpQuiet();
  int stale = 0;
  for (int r = 0; r < 43; ++r)
    for (int c = 0; c < 132; ++c) {
      if (r < 25 && c < 80) continue;
      VTermScreenCell cell = door.term().cell(r, c);
      bool blank =
          (cell.chars[0] == 0 || cell.chars[0] == ' ') && VTERM_COLOR_IS_DEFAULT_BG(&cell.bg);
      if (!blank && ++stale <= 3) ADD_FAILURE() << "row " << r + 1 << " column " << c + 1;
    }
  EXPECT_TRUE(door.shows(25, "SYSOP"));
  door.send("\x1b");
  EXPECT_EQ(door.waitExit(), 0);
  for (int r = 1; r <= 43; ++r) EXPECT_EQ(door.row(r), std::string(132, ' ')) << "row " << r;
}

bool sameModes(const struct termios& a, const struct termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_lflag == b.c_lflag &&
         a.c_cflag == b.c_cflag;
}

// The modes a new pseudo-terminal has: what the door found.
struct termios freshModes() {
  int master = -1, slave = -1;
  struct termios modes {};
  if (::openpty(&master, &slave, nullptr, nullptr, nullptr) == 0) {
    ::tcgetattr(slave, &modes);
    ::close(master);
    ::close(slave);
  }
  return modes;
}

char processState(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(in, line);
  size_t close = line.rfind(')');
  return close == std::string::npos || close + 2 >= line.size() ? '?' : line[close + 2];
}

bool waitForState(pid_t pid, char state) {
  for (int i = 0; i < 2000; ++i) {
    if (processState(pid) == state) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

TEST_F(TerminalProgram, StoppedTheTerminalIsAsFoundContinuedRawAndRedrawn) {
  const struct termios found = freshModes();
  for (int sig : {SIGTSTP, SIGTTIN, SIGTTOU}) {
    SCOPED_TRACE(sig);
    DoorDir dir;
    Door door(dir, {.as_job = true});
    ASSERT_TRUE(door.pumpUntil([&] { return door.firstScreenShown(); }));
    door.send("\x1b[B ");  // a change, so that the screen is not just the first one
    ASSERT_TRUE(door.pumpUntil([&] { return door.shows(10, " Black      "); }));
    door.pumpQuiet();
    std::vector<std::string> shown = door.cells(25);
    pid_t job = door.term().foregroundGroup();
    ASSERT_GT(job, 0);
    ::kill(job, sig);
    ASSERT_TRUE(waitForState(job, 'T'));
    door.pumpQuiet(200);
    struct termios stopped;
    ASSERT_EQ(::tcgetattr(door.term().master(), &stopped), 0);
    EXPECT_TRUE(sameModes(stopped, found)) << "the terminal is not as it was found";
    // The shell draws over the screen while the door is stopped.
    door.term().garble("\x1b[0m\x1b[2J\x1b[1;1H$ jobs\r\n[1]+  Stopped\r\n$ fg\r\n");
    ::kill(job, SIGCONT);
    ASSERT_TRUE(door.pumpUntil([&] { return door.shows(22, "Press ESC when done"); }));
    door.pumpQuiet();
    EXPECT_EQ(door.cells(25), shown);
    struct termios raw;
    ASSERT_EQ(::tcgetattr(door.term().master(), &raw), 0);
    EXPECT_FALSE(raw.c_lflag & (ICANON | ECHO | ISIG));
    // Keys still work: Ctrl-R is the door's, not the tty's.
    door.send("\x12\x1b");
    EXPECT_EQ(door.waitExit(), 0);
    struct termios after;
    ASSERT_EQ(::tcgetattr(door.term().master(), &after), 0);
    EXPECT_TRUE(sameModes(after, found));
  }
}

bool blankScreen(const Door& door, int rows);

// Every signal whose default action ends a process: the terminal is given back first. SIGXCPU
// (a CPU limit) and SIGALRM end the door as a caller gone, the record saved; the others end it
// by the signal itself.
TEST_F(TerminalProgram, EverySignalThatEndsTheDoorGivesTheTerminalBack) {
  const struct termios found = freshModes();
  struct rlimit core {};  // no core files from the doors that end by a signal
  ::getrlimit(RLIMIT_CORE, &core);
  core.rlim_cur = 0;
  ::setrlimit(RLIMIT_CORE, &core);
  std::vector<int> signals = {SIGQUIT,   SIGUSR1,  SIGUSR2,  SIGALRM, SIGXCPU, SIGXFSZ,
                              SIGVTALRM, SIGPROF,  SIGTRAP,  SIGSYS,  SIGPOLL, SIGPWR,
                              SIGSTKFLT, SIGRTMIN, SIGRTMAX, SIGSEGV, SIGABRT, SIGBUS};
  for (int sig : signals) {
    SCOPED_TRACE(sig);
    DoorDir dir;
    Door door(dir, {});
    ASSERT_TRUE(door.pumpUntil([&] { return door.firstScreenShown(); }));
    door.pumpQuiet(100);
    ::kill(door.term().pid(), sig);
    int status = door.term().finish();
    struct termios after;
    ASSERT_EQ(::tcgetattr(door.term().master(), &after), 0);
    EXPECT_TRUE(sameModes(after, found)) << "the terminal was left raw";
    std::string out = door.term().output();
    if (sig == SIGXCPU || sig == SIGALRM) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
      EXPECT_EQ(dir.read("HUEWARD.DAT").size(), 54u);  // saved, as for a caller gone
      EXPECT_TRUE(blankScreen(door, 25));
    } else {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
      EXPECT_TRUE(out.ends_with("\x1b[?7h\x1b[0m\x1b[?25h")) << out.substr(out.size() - 20);
    }
  }
}

double secondsBetween(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

bool blankScreen(const Door& door, int rows) {
  for (int r = 1; r <= rows; ++r)
    if (door.row(r).find_first_not_of(' ') != std::string::npos) return false;
  return true;
}

TEST_F(TerminalProgram, TimeLimitMessageStaysTwoSecondsUnlessAKeyComes) {
  for (bool key : {false, true}) {
    SCOPED_TRACE(key ? "a key" : "no key");
    DoorDir dir;
    Door door(dir, {.args = {"/M0"}});
    ASSERT_TRUE(door.pumpUntil([&] { return door.shows(3, "Time limit reached!"); }));
    size_t at = door.term().output().size() - 1;  // the message's last byte has come
    Clock::time_point shown = door.term().timeOfByte(at);
    if (key) {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      door.send("x");
    }
    ASSERT_TRUE(door.pumpUntil([&] { return !door.shows(3, "Time limit reached!"); }));
    double held = secondsBetween(shown, door.term().timeOfNextRead(at));
    // The record was on file before the pause.
    EXPECT_EQ(dir.read("HUEWARD.DAT").size(), 54u);
    if (key) {
      EXPECT_LT(held, 1.5);
    } else {
      EXPECT_GE(held, 1.9);
      EXPECT_LT(held, 5.0);
    }
    EXPECT_EQ(door.waitExit(), 0);
    EXPECT_TRUE(blankScreen(door, 25));
  }
}

TEST_F(TerminalProgram, HangUpDuringTheTimeLimitMessageLosesNothing) {
  DoorDir dir;
  Door door(dir, {.args = {"/M0", "/Ulate_caller"}});
  ASSERT_TRUE(door.pumpUntil([&] { return door.shows(3, "Time limit reached!"); }));
  door.term().hangUp();
  EXPECT_EQ(door.waitExit(), 0);
  std::string dat = dir.read("HUEWARD.DAT");
  ASSERT_EQ(dat.size(), 54u);
  EXPECT_EQ(dat.substr(2, 11), "LATE CALLER");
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
    hue_test_support::TempDir host;
    if (!c.mkhost.empty()) hue_test_support::makeHost(host.path(), c.mkhost);
    DoorDir dir;
    fs::copy_file(hue_test_support::program("HUEPUSH"), dir.path("HUEPUSH"));
    Door door(dir, {.rows = 24, .env = {{"SLBBS", host.path()}, {"COMSPEC", "/bin/sh"}}});
    ASSERT_TRUE(door.pumpUntil([&] { return door.firstScreenShown(); }));
    door.send("y\x1b");
    const std::string line =
        "Your colors could not be stored (code " + std::to_string(c.code) + ").";
    ASSERT_TRUE(door.pumpUntil([&] { return door.shows(24, line); })) << door.row(24);
    size_t at = door.term().output().size() - 1;
    Clock::time_point shown = door.term().timeOfByte(at);
    // What HUEPUSH printed (at the door's cursor, wrapping at the edge) stays beside it.
    std::string screen;
    for (int r = 1; r <= 24; ++r) screen += door.row(r);
    EXPECT_NE(screen.find(c.printed), std::string::npos);
    VTermScreenCell cell = door.term().cell(23, 0);
    EXPECT_TRUE(VTERM_COLOR_IS_INDEXED(&cell.bg) && cell.bg.indexed.idx == 1);  // red
    EXPECT_TRUE(cell.attrs.bold);                                               // white
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(dir.read("HUEWARD.DAT").size(), 54u);  // saved while the line is shown
    ASSERT_TRUE(door.pumpUntil([&] { return !door.shows(24, line); }));
    EXPECT_GE(secondsBetween(shown, door.term().timeOfNextRead(at)), 1.9);
    EXPECT_EQ(door.waitExit(), 0);
    EXPECT_TRUE(blankScreen(door, 24));  // HUEPUSH's text went with the rest
    EXPECT_EQ(static_cast<int>(dir.read("HUEWARD.DAT")[2 + 41]), 14);
  }
}

TEST_F(TerminalProgram, StopAndContinueDuringTheHandOff) {
  DoorDir dir;
  dir.write("slow-shell", "#!/bin/sh\nsleep 1\n", true);
  Door door(dir, {.as_job = true, .env = {{"COMSPEC", dir.path("slow-shell")}}});
  ASSERT_TRUE(door.pumpUntil([&] { return door.firstScreenShown(); }));
  pid_t job = door.term().foregroundGroup();
  door.send("\x1b");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ::kill(job, SIGTSTP);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ::kill(job, SIGCONT);
  EXPECT_EQ(door.waitExit(), 0);
  struct termios after;
  ASSERT_EQ(::tcgetattr(door.term().master(), &after), 0);
  EXPECT_TRUE(sameModes(after, freshModes()));
  EXPECT_EQ(dir.read("HUEWARD.DAT").size(), 54u);
}

}  // namespace
