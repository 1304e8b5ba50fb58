// HUEWARD on the terminals callers really have, read back through libvterm: terminals that
// do not know their size (the emulator answers the door's question, or never does), LINES,
// 24 rows, a terminal larger than 80x25, and a door stopped and continued by job control.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/door_dir.h"
#include "tests/support/proc_figures.h"
#include "tests/support/process.h"
#include "tests/support/pty.h"
#include "tests/support/pty_program.h"
#include "tests/support/temp_dir.h"
#include "tests/support/terminal_output.h"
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

// The sizes the door learns, one row each: a pseudo-terminal of unknown size whose emulator
// answers the question or never does, LINES, and bad LINES values that are no size. Each door
// shows the screen of a door on an 80x25 terminal that knows its size, row for row as far as
// its emulator has rows, before and after the same keys, and ends normally at ESC.
TEST_F(TerminalProgram, SizesLearnedFromEachSource) {
  struct Case {
    const char* name;
    DoorOptions options;
    bool asks;            // the door asks the terminal for its size
    double within_s = 0;  // the first screen comes within this many seconds (0: not timed)
  };
  const Case cases[] = {
      {"unknown size, the terminal answers 24 rows",
       {.rows = 24, .pty_rows = 0, .pty_cols = 0},
       true},
      // The question waits at most 500 ms; start-up itself takes a small part of the rest.
      {"unknown size, never answered: 80x25",
       {.pty_rows = 0, .pty_cols = 0, .answers = false},
       true,
       2.5},
      {"LINES 24, no answer needed",
       {.rows = 24, .pty_rows = 0, .pty_cols = 0, .answers = false, .env = {{"LINES", "24"}}},
       false},
      {"LINES abc: the question",
       {.rows = 24, .pty_rows = 0, .pty_cols = 0, .env = {{"LINES", "abc"}}},
       true},
      {"LINES 0", {.rows = 24, .pty_rows = 0, .pty_cols = 0, .env = {{"LINES", "0"}}}, true},
      {"LINES 100000",
       {.rows = 24, .pty_rows = 0, .pty_cols = 0, .env = {{"LINES", "100000"}}},
       true},
      {"LINES -24", {.rows = 24, .pty_rows = 0, .pty_cols = 0, .env = {{"LINES", "-24"}}}, true},
      {"LINES 24x", {.rows = 24, .pty_rows = 0, .pty_cols = 0, .env = {{"LINES", "24x"}}}, true},
  };
  const std::vector<std::string> first = reference("", 25), after = reference(kKeys, 25);
  auto rows = [](const std::vector<std::string>& screen, int n) {
    return std::vector<std::string>(screen.begin(), screen.begin() + n);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DoorDir dir{kConfig};
    Door door(dir, c.options);
    int n = c.options.rows;
    ASSERT_TRUE(door.pumpUntil([&] {
      return door.firstScreenShown() && (n < 25 || door.shows(25, "SYSOP"));
    })) << door.row(22);
    if (c.within_s > 0) {
      EXPECT_LT(door.secondsSinceStart(), c.within_s);
    }
    door.pumpQuiet();
    EXPECT_EQ(door.cells(n), rows(first, n));  // nothing scrolled: every row on its own row
    EXPECT_EQ(door.output().find("\x1b[6n") != std::string::npos, c.asks);
    ASSERT_TRUE(door.send(kKeys));
    door.pumpQuiet();
    EXPECT_EQ(door.cells(n), rows(after, n));
    // A position report never reached the editor as keys: an ESC ends the door normally.
    ASSERT_TRUE(door.send("\x1b"));
    EXPECT_EQ(door.finish(), 0);
    EXPECT_EQ(door.outputOffence(), "");
    EXPECT_EQ(dir.userFile().size, kOneRecord);
  }
}

bool waitForState(pid_t pid, char state) {
  for (int i = 0; i < 2000; ++i) {
    if (processState(pid) == state) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// ---- The caller's screen at every end, on the terminals callers have ----

// How a cell looks to a caller, in PC colors (the terminal's own count as light gray on black,
// bold as bright): its glyph and background, and unless it is a blank its foreground and blink.
std::string look(const TerminalScreen& t, int r, int c) {
  char32_t glyph = t.glyph(r, c);
  std::string out =
      std::to_string(static_cast<uint32_t>(glyph)) + "/" + std::to_string(t.pcBackground(r, c));
  if (glyph != U' ') {
    out += "/" + std::to_string(t.pcForeground(r, c)) + (t.cell(r, c).attrs.blink ? "k" : "");
  }
  return out;
}

// What every cell of a terminal must show.
struct Picture {
  int rows, cols;
  std::vector<std::string> cells;

  static Picture blank(int rows, int cols) {
    return {rows, cols, std::vector<std::string>(static_cast<size_t>(rows * cols), "32/0")};
  }
  static Picture of(const TerminalScreen& t) {
    Picture p = blank(t.rows(), t.cols());
    for (int r = 1; r <= t.rows(); ++r)
      for (int c = 1; c <= t.cols(); ++c) p.at(r, c) = look(t, r, c);
    return p;
  }
  std::string& at(int r, int c) { return cells[static_cast<size_t>((r - 1) * cols + c - 1)]; }
  const std::string& at(int r, int c) const {
    return cells[static_cast<size_t>((r - 1) * cols + c - 1)];
  }
  void blankRow(int r) {
    for (int c = 1; c <= cols; ++c) at(r, c) = "32/0";
  }
  void text(int r, int c, std::string_view ascii, int fg, int bg) {
    for (char ch : ascii) {
      at(r, c++) = ch == ' ' ? "32/" + std::to_string(bg)
                             : std::to_string(static_cast<int>(ch)) + "/" + std::to_string(bg) +
                                   "/" + std::to_string(fg);
    }
  }
};

std::string differences(const TerminalScreen& t, Picture want) {
  std::string out;
  int count = 0;
  for (int r = 1; r <= want.rows; ++r)
    for (int c = 1; c <= want.cols; ++c) {
      std::string got = look(t, r, c);
      if (got == want.at(r, c)) continue;
      if (++count <= 6) {
        out += "row " + std::to_string(r) + " column " + std::to_string(c) + ": " + got +
               ", want " + want.at(r, c) + "\n";
      }
    }
  if (count > 6) out += std::to_string(count) + " cells differ\n";
  return out;
}

struct TerminalKind {
  const char* name;
  int rows, cols;
  bool knows_size;  // the pseudo-terminal reports its size
  bool answers;     // the emulator answers the size question
  bool filled;      // the shell's text fills it when the program starts
  // The rows the door takes the terminal for.
  int rowsInForce() const { return knows_size ? std::min(rows, 25) : 25; }
};

const TerminalKind kTerminals[] = {
    {"Knows80x25", 25, 80, true, true, false},   {"Silent80x24", 24, 80, false, false, false},
    {"Filled132x43", 43, 132, true, true, true}, {"Filled80x40", 40, 80, true, true, true},
    {"Filled80x25", 25, 80, true, true, true},
};

enum class End { kHandOff, kHandOffFails, kTimeLimit, kLoaderNoFile, kLoader, kStopContinue };
const std::pair<End, const char*> kEnds[] = {
    {End::kHandOff, "EscHuepushSucceeds"},   {End::kHandOffFails, "EscHuepushFails"},
    {End::kTimeLimit, "TimeLimit"},          {End::kLoaderNoFile, "HueloadWithoutHuewardDat"},
    {End::kLoader, "HueloadWithHuewardDat"}, {End::kStopContinue, "CtrlZThenFg"},
};

// The shell's text on every row, and its prompt on the last with the cursor after it.
std::string shellText(int rows, int cols) {
  std::string text;
  for (int r = 1; r < rows; ++r) {
    std::string line = "shell line " + std::to_string(r) + " ";
    line += std::string(static_cast<size_t>(cols) - line.size(), static_cast<char>('a' + r % 26));
    text += "\x1b[" + std::to_string(r) + "H" + line;
  }
  return text + "\x1b[" + std::to_string(rows) + "H$ ";
}

// The door's editor screen (status line included) as a terminal of this kind must show it,
// from the screen of the door on an 80x25 terminal that knows its size: the 80x25 area (a
// larger terminal cleared outside it); on a terminal whose 24 rows the door could not learn,
// rows 1 to 23 as they are and row 25's text on row 24.
Picture onTerminal(const Picture& door80x25, const TerminalKind& t) {
  Picture p = Picture::blank(t.rows, t.cols);
  for (int r = 1; r <= 25; ++r) {
    if (r > t.rows && t.knows_size) break;
    int shown = std::min(r, t.rows);
    for (int c = 1; c <= 80; ++c) p.at(shown, c) = door80x25.at(r, c);
  }
  return p;
}

// The status line of the default caller with minutes used of minutes allowed.
std::string statusLine(int used, int allowed) {
  char line[128];
  std::snprintf(line, sizeof line,
                " User: %-20s      Access: %3d/%3d  Time:%4d/%4d Node %-2d %5.5s ", "SYSOP", 255,
                255, used, allowed, 0, "Color");
  return line;
}

constexpr const char* kHandOffFailure = "Your colors could not be stored (code 3).";

class CallersScreenAtEveryEnd
    : public TerminalProgram,
      public ::testing::WithParamInterface<std::tuple<TerminalKind, std::pair<End, const char*>>> {
};

// Each end on each terminal, every cell compared with what that end may change and nothing more.
TEST_P(CallersScreenAtEveryEnd, ChangesOnlyWhatTheEndMayChange) {
  const TerminalKind t = std::get<0>(GetParam());
  const End end = std::get<1>(GetParam()).first;
  const bool loader = end == End::kLoader || end == End::kLoaderNoFile;
  DoorDir dir{kConfig, {"HUEWARD", "HUEPUSH", "HUELOAD"}};
  TempDir host;
  if (end == End::kHandOff) makeHost(host.path());  // for kHandOffFails: no CONFIG.SL2 there
  if (end == End::kLoaderNoFile) fs::remove(dir.path("HUEWARD.DAT"));
  Launch l;
  l.argv = {dir.path(loader ? "HUELOAD" : "HUEWARD")};
  if (loader) l.argv.push_back("night_owl");
  if (end == End::kTimeLimit) l.argv.push_back("/M0");
  l.env = {{"TERM", "xterm"}, {"LANG", "C.UTF-8"}, {"SLBBS", host.path()}};
  l.env["COMSPEC"] = end == End::kHandOff || end == End::kHandOffFails ? "/bin/sh" : "/bin/true";
  l.unset_env = {"LC_ALL", "LC_CTYPE", "LINES", "COLUMNS"};
  l.pty =
      PtyLaunch{t.knows_size ? t.rows : 0, t.knows_size ? t.cols : 0, end == End::kStopContinue};
  const std::string shell = t.filled ? shellText(t.rows, t.cols) : "";
  PtyProgram p(l, t.rows, t.cols);
  p.answerQueries(t.answers);
  p.garble(shell);

  if (loader) {
    // The message where the cursor stood, as any command's line, and the cursor left at its
    // end, so that every row above it stays as the shell left it; without the user file, row
    // 25 blanked as well, but only where it is the terminal's last row as far as the loader
    // knows (a terminal whose 25 rows it learned).
    TerminalScreen as_shell(t.rows, t.cols);
    as_shell.feed(shell);
    as_shell.feed(end == End::kLoader ? "Updating colors...\n\r"
                                      : "Unable to open user data file.\n\r");
    Picture want = Picture::of(as_shell);
    if (end == End::kLoaderNoFile && t.knows_size && t.rows == 25)
      for (int c = 1; c <= 79; ++c) want.at(25, c) = "32/0";
    EXPECT_EQ(p.finish(), end == End::kLoader ? 0 : 1);
    EXPECT_EQ(differences(p.screen(), want), "");
    EXPECT_EQ(p.screen().cursorRow(), as_shell.cursorRow());
    EXPECT_EQ(p.screen().cursorCol(), as_shell.cursorCol());
    EXPECT_EQ(terminalSessionOffence(p.output(), platform::Encoding::kUtf8, t.rowsInForce(),
                                     std::min(t.cols, 80)),
              "");
    return;
  }

  auto statusShown = [&] { return p.screen().shows(std::min(25, t.rows), "SYSOP"); };
  ASSERT_TRUE(p.pumpUntil([&] {
    return statusShown() && (end == End::kTimeLimit || p.screen().shows(22, "Press ESC when done"));
  }));
  Picture editor = Picture::blank(t.rows, t.cols);
  if (end != End::kTimeLimit) {
    // The editor after a color change (Down, Space: item 2 from White to Black).
    Launch reference = l;
    reference.env["COMSPEC"] = "/bin/true";
    reference.pty = PtyLaunch{25, 80, false};
    DoorDir ref_dir{kConfig};
    reference.argv = {ref_dir.path("HUEWARD")};
    PtyProgram ref(reference, 25, 80);
    ASSERT_TRUE(ref.pumpUntil([&] { return ref.screen().shows(22, "Press ESC when done"); }));
    ASSERT_TRUE(ref.send("\x1b[B "));
    ASSERT_TRUE(ref.pumpUntil([&] { return ref.screen().shows(10, " Black      "); }));
    ref.pumpQuiet();
    editor = onTerminal(Picture::of(ref.screen()), t);
    ASSERT_TRUE(p.send("\x1b[B "));
    ASSERT_TRUE(p.pumpUntil([&] { return p.screen().shows(10, " Black      "); }));
    p.pumpQuiet();
    EXPECT_EQ(differences(p.screen(), editor), "") << "the editor";
  }
  const Picture cleared = Picture::blank(t.rows, t.cols);

  switch (end) {
    case End::kHandOff:
      ASSERT_TRUE(p.send("\x1b"));
      break;
    case End::kHandOffFails: {
      ASSERT_TRUE(p.send("\x1b"));
      // What HUEPUSH printed starts at column 1 of row 23, the line on row 24 below it; the
      // item rows and the rest stay whole while the line is shown.
      ASSERT_TRUE(p.pumpUntil([&] { return p.screen().shows(24, kHandOffFailure); }));
      p.pumpQuiet(200);
      Picture want = editor;
      want.text(23, 1, "Could not open CONFIG File", 7, 0);
      want.blankRow(24);
      want.text(24, 1, kHandOffFailure, 15, 4);
      if (t.rows >= 25) {
        for (int c = 1; c <= t.cols; ++c) want.at(25, c) = editor.at(25, c);
      }
      EXPECT_EQ(differences(p.screen(), want), "") << "the failure line";
      break;
    }
    case End::kTimeLimit: {
      ASSERT_TRUE(p.pumpUntil([&] { return p.screen().shows(3, "Time limit reached!"); }));
      p.pumpQuiet(200);
      Picture want = cleared;
      want.text(3, 1, "Time limit reached!", 15, 0);
      want.text(std::min(25, t.rows), 1, statusLine(1440, 1440), 15, 1);
      EXPECT_EQ(differences(p.screen(), want), "") << "the time-limit message";
      break;
    }
    case End::kStopContinue: {
      pid_t job = p.foregroundGroup();
      ASSERT_GT(job, 0);
      ::kill(job, SIGTSTP);
      ASSERT_TRUE(waitForState(job, 'T'));
      p.pumpQuiet(200);
      // Given back as at a normal end while stopped: cleared, the cursor home.
      EXPECT_EQ(differences(p.screen(), cleared), "") << "stopped";
      EXPECT_EQ(p.screen().cursorRow(), 1);
      EXPECT_EQ(p.screen().cursorCol(), 1);
      ::kill(job, SIGCONT);
      ASSERT_TRUE(p.pumpUntil([&] { return p.screen().shows(22, "Press ESC when done"); }));
      p.pumpQuiet();
      EXPECT_EQ(differences(p.screen(), editor), "") << "continued";
      ASSERT_TRUE(p.send("\x1b"));
      break;
    }
    default:
      break;
  }
  EXPECT_EQ(p.finish(), 0);
  EXPECT_EQ(differences(p.screen(), cleared), "") << "the end";
  EXPECT_EQ(p.screen().cursorRow(), 1);
  EXPECT_EQ(p.screen().cursorCol(), 1);
  EXPECT_EQ(terminalSessionOffence(p.output(), platform::Encoding::kUtf8, t.rowsInForce(),
                                   std::min(t.cols, 80)),
            "");
  EXPECT_EQ(dir.userFile().size, kOneRecord);
}

INSTANTIATE_TEST_SUITE_P(TerminalsAndEnds, CallersScreenAtEveryEnd,
                         ::testing::Combine(::testing::ValuesIn(kTerminals),
                                            ::testing::ValuesIn(kEnds)),
                         [](const auto& param_info) {
                           return std::string(std::get<0>(param_info.param).name) + "_" +
                                  std::get<1>(param_info.param).second;
                         });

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

// A caller's line whose reader stops after the first screen (a frozen terminal program, a
// pipe nobody reads): keys keep coming, each a change of the screen, until the line holds no
// more. SIGTERM, SIGHUP and SIGINT then end the door as a caller gone, and without a signal
// the line's write bound does: each time the record saved, the end in HUEWARD.LOG, exit code
// 0, and nothing read from the line meanwhile.
TEST_F(TerminalProgram, LineThatTakesNothingEndsAtATerminationSignalOrItsWriteBound) {
  for (bool on_pty : {true, false}) {
    for (int sig : {SIGTERM, SIGHUP, SIGINT, 0}) {
      SCOPED_TRACE(std::string(on_pty ? "pseudo-terminal, " : "pipe, ") +
                   (sig ? strsignal(sig) : "no signal"));
      DoorDir dir{kConfig};
      dir.write("HUEWARD.LOG", "");
      std::optional<Door> door;
      std::optional<Process> piped;
      int pipe_fds[2] = {-1, -1};
      if (on_pty) {
        door.emplace(dir, DoorOptions{});
        ASSERT_TRUE(door->pumpUntil([&] { return door->firstScreenShown(); }));
        door->pumpQuiet(100);
      } else {
        ASSERT_EQ(::pipe2(pipe_fds, O_CLOEXEC), 0);
        ::fcntl(pipe_fds[1], F_SETPIPE_SZ, 4096);  // the smallest pipe
        Launch l = doorLaunch(dir, {});
        l.pty.reset();
        l.out = Stream::descriptor(pipe_fds[1]);
        l.err = Stream::null();
        piped.emplace(l);
        ::close(pipe_fds[1]);
        std::string first;
        char buffer[4096];
        while (first.find("Press ESC when done") == std::string::npos) {
          struct pollfd p {
            pipe_fds[0], POLLIN, 0
          };
          ASSERT_GT(::poll(&p, 1, 20'000), 0);
          ssize_t n = ::read(pipe_fds[0], buffer, sizeof buffer);
          ASSERT_GT(n, 0);
          first.append(buffer, static_cast<size_t>(n));
        }
      }
      Process& process = on_pty ? door->process() : *piped;
      // A full paint on the terminal, a color step on the pipe (where nothing is drawn twice).
      for (int i = 0; i < 200; ++i) {
        ASSERT_TRUE(process.write(on_pty ? "\x12" : " "));
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
      Clock::time_point from = Clock::now();
      if (sig != 0) ::kill(process.pid(), sig);
      EXPECT_TRUE(process.waitFor(10'000));
      EXPECT_LT(secondsBetween(from, Clock::now()), sig ? 4.0 : 8.0);
      EXPECT_EQ(process.reap(5000), 0);
      EXPECT_EQ(dir.userFile().size, kOneRecord);
      EXPECT_NE(dir.read("HUEWARD.LOG").find("\" caller gone ("), std::string::npos)
          << dir.read("HUEWARD.LOG");
      if (pipe_fds[0] >= 0) ::close(pipe_fds[0]);
    }
  }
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

// Job control at the awkward moments. During the first paint and while the failure line is
// shown, a stop gives the terminal back as found and the screen cleared, and the door draws it
// all again when it goes on. During the hand-off the terminal is the interpreter's: its modes
// and the screen stay as they are.
TEST_F(TerminalProgram, StopAndContinueDuringThePaintTheHandOffAndTheFailureLine) {
  const struct termios found = freshTerminalModes();
  auto modesAsFound = [&](const Door& door) {
    struct termios now;
    return ::tcgetattr(door.terminal(), &now) == 0 && sameTerminalModes(now, found);
  };
  const std::vector<std::string> first = reference("", 25);
  {
    SCOPED_TRACE("the first paint");
    DoorDir dir{kConfig};
    Door door(dir, {.as_job = true});
    // The job's own group, once it has the terminal: until then the terminal's group is the
    // launching shell's, an orphaned group that a stop signal would not stop.
    pid_t job = -1;
    ASSERT_TRUE(waitUntil([&] {
      job = door.foregroundGroup();
      return job > 0 && job != door.pid();
    })) << "the job's group never got the terminal: "
        << job;
    ::kill(job, SIGTSTP);  // at once: before, while or just after the first screen goes
    ASSERT_TRUE(waitForState(job, 'T'));
    door.pumpQuiet(200);
    EXPECT_TRUE(door.screen().blank(25));
    EXPECT_TRUE(modesAsFound(door));
    ::kill(job, SIGCONT);
    ASSERT_TRUE(door.pumpUntil([&] { return door.firstScreenShown() && door.shows(25, "SYSOP"); }));
    door.pumpQuiet();
    EXPECT_EQ(door.cells(25), first);
    ASSERT_TRUE(door.send("\x1b"));
    EXPECT_EQ(door.finish(), 0);
    EXPECT_EQ(door.outputOffence(), "");
  }
  {
    SCOPED_TRACE("the hand-off");
    DoorDir dir{kConfig};
    // An interpreter that says it has started and stays until the test lets it go.
    ASSERT_EQ(::mkfifo(dir.path("go").c_str(), 0600), 0);
    dir.write("waiting-shell",
              "#!/bin/sh\n: >'" + dir.path("started") + "'\nread go <'" + dir.path("go") + "'\n",
              0755);
    Door door(dir, {.as_job = true, .env = {{"COMSPEC", dir.path("waiting-shell")}}});
    ASSERT_TRUE(door.pumpUntil([&] { return door.firstScreenShown(); }));
    pid_t job = door.foregroundGroup();
    ASSERT_TRUE(door.send("\x1b"));
    ASSERT_TRUE(waitUntil([&] { return fs::exists(dir.path("started")); }));
    ::kill(job, SIGTSTP);
    ASSERT_TRUE(waitForState(job, 'T'));
    door.pumpQuiet(200);
    EXPECT_TRUE(door.firstScreenShown());  // the interpreter's terminal, left alone
    EXPECT_TRUE(modesAsFound(door));
    ::kill(job, SIGCONT);
    int go = -1;  // opened once the interpreter reads it
    EXPECT_TRUE(waitUntil(
        [&] { return (go = ::open(dir.path("go").c_str(), O_WRONLY | O_NONBLOCK)) >= 0; }));
    if (go >= 0) {
      EXPECT_EQ(::write(go, "\n", 1), 1);
      ::close(go);
    }
    EXPECT_EQ(door.finish(), 0);
    EXPECT_TRUE(modesAsFound(door));
    EXPECT_TRUE(door.screen().blank(25));
    EXPECT_EQ(dir.userFile().size, kOneRecord);
  }
  {
    SCOPED_TRACE("the failure line");
    TempDir host;  // no CONFIG.SL2: HUEPUSH fails with 3
    DoorDir dir{kConfig, {"HUEWARD", "HUEPUSH"}};
    Door door(dir, {.as_job = true, .env = {{"SLBBS", host.path()}, {"COMSPEC", "/bin/sh"}}});
    ASSERT_TRUE(door.pumpUntil([&] { return door.firstScreenShown(); }));
    pid_t job = door.foregroundGroup();
    ASSERT_TRUE(door.send("\x1b"));
    ASSERT_TRUE(door.pumpUntil([&] { return door.shows(24, kHandOffFailure); }));
    ::kill(job, SIGTSTP);
    ASSERT_TRUE(waitForState(job, 'T'));
    door.pumpQuiet(200);
    EXPECT_TRUE(door.screen().blank(25));
    EXPECT_TRUE(modesAsFound(door));
    ::kill(job, SIGCONT);
    ASSERT_TRUE(door.pumpUntil([&] { return door.shows(24, kHandOffFailure); }));
    EXPECT_TRUE(door.firstScreenShown());  // all of it drawn again
    EXPECT_EQ(door.finish(), 0);
    EXPECT_TRUE(modesAsFound(door));
    EXPECT_TRUE(door.screen().blank(25));
    EXPECT_EQ(dir.userFile().size, kOneRecord);
  }
}

// A terminal that answers the size question after the door gave up waiting: the door drew for
// 80x25, and draws again for the size learned, once (the editor whole on the 24 rows); keys go
// on working.
TEST_F(TerminalProgram, LateAnswerToTheSizeQuestionDrawsTheScreenAgainOnce) {
  const std::vector<std::string> first = reference("", 24), after = reference(kKeys, 24);
  DoorDir dir{kConfig};
  Door door(dir, {.rows = 24, .pty_rows = 0, .pty_cols = 0, .answers = false});
  ASSERT_TRUE(door.pumpUntil([&] { return door.firstScreenShown() && door.shows(24, "SYSOP"); }));
  door.pumpQuiet();
  size_t first_screen = door.output().size();
  ASSERT_TRUE(door.send("\x1b[24;80R"));
  ASSERT_TRUE(door.pumpUntil([&] { return !door.shows(24, "SYSOP"); }));
  door.pumpQuiet(500);
  size_t drawn_again = door.output().size() - first_screen;
  EXPECT_EQ(door.cells(24), first);
  EXPECT_GT(drawn_again, first_screen / 2);
  EXPECT_LT(drawn_again, first_screen * 5 / 4);  // once
  ASSERT_TRUE(door.send(kKeys));
  door.pumpQuiet();
  EXPECT_EQ(door.cells(24), after);
  ASSERT_TRUE(door.send("\x1b"));
  EXPECT_EQ(door.finish(), 0);
  // Row 25 was placed on the terminal's last row until the answer came.
  EXPECT_EQ(terminalSessionOffence(door.output(), platform::Encoding::kUtf8, 25, 80), "");
}

}  // namespace
