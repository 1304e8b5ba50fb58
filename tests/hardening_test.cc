// The real programs against a careless sysop, a hostile caller and a failing machine: standard
// descriptors closed at the start, a FIFO where a file belongs, another program's lock that
// does not go while the caller hangs up or the door is told to stop, record counts that would
// hide or wipe callers, control characters in the caller's name and the BBS's title, a full
// file system during the save, and another program's lock on CONFIG.SL2 for three seconds.
// Time limits here only guard against a hang, except where the bound itself is the point.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/cp437.h"
#include "tests/support/foreign_lock.h"
#include "tests/support/host_files.h"
#include "tests/support/process.h"
#include "tests/support/pty_program.h"
#include "tests/support/temp_dir.h"
#include "tests/support/user_files.h"

namespace {

using namespace hue_test_support;
using Bytes = std::vector<uint8_t>;
using SteadyClock = std::chrono::steady_clock;
namespace fs = std::filesystem;

const std::string kDefaults = "7 15 1 11 14 10 12 13 12 3 14";
// The colors of the host and of the known caller alike, so that a run that stores the known
// caller's colors leaves CONFIG.SL2 byte for byte as it was.
const std::string kHostColors = "7 15 112 14 11 10 13 9 12 3 14";
const std::vector<int8_t> kHostColorBytes = {7, 15, 112, 14, 11, 10, 13, 9, 12, 3, 14};

std::vector<std::string> namesOf(const Bytes& file) {
  return readUserFile(file).names();
}

double secondsSince(SteadyClock::time_point start) {
  return std::chrono::duration<double>(SteadyClock::now() - start).count();
}

// A door directory with copies of the programs and a host directory made by hue-mkhost, the
// door finding the host through SLBBS.
class Hardening : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"HUEWARD", "HUELOAD", "HUEPUSH", "HUEDUMP", "hue-mkhost"}) {
      ASSERT_TRUE(fs::exists(program(name))) << name << " not built";
    }
    layOut(tmp.path());
  }

  void layOut(const std::string& root) {
    door = root + "/door/";
    host = root + "/bbs/";
    makeDoorDir(door, {"HUEWARD", "HUELOAD", "HUEPUSH", "HUEDUMP"},
                "; hardening\nTest BBS\n\n\n" + kDefaults + "\n");
    writeFile(door + "HUEWARD.DAT", userFileBytes({{"KNOWN", kHostColorBytes}}));
    makeHost(host,
             {"--seed", "5", "--node-count", "2", "--delay-method", "1", "--colors", kHostColors});
  }

  // Runs a shell line with the door's environment; the exit code of the line and its
  // standard output and error. Standard input gets input, then ends (or, with keep_input,
  // stays open as a terminal would). A run that outlasts bound_s is killed (and fails the
  // test).
  Result shell(const std::string& line, const std::string& input = "", double bound_s = 30,
               bool keep_input = false) {
    Launch l;
    l.argv = {"/bin/sh", "-c", line};
    l.env = {{"SLBBS", host}, {"TERM", "dumb"}};
    l.unset_env = {"COMSPEC", "LINES", "COLUMNS"};
    l.cwd = tmp.path();
    Process child(l);
    child.write(input);
    if (!keep_input) child.closeInput();
    auto start = SteadyClock::now();
    while (!child.exited()) {
      if (secondsSince(start) > bound_s) {
        ADD_FAILURE() << "still running after " << bound_s << " s: " << line;
        break;  // the child is killed when it goes out of scope
      }
      usleep(2000);
    }
    Result r;
    if (child.exited()) {
      r.code = child.wait();
      r.output = child.output();
    }
    return r;
  }

  // Everything the programs may touch, to be compared before and after.
  std::vector<Bytes> files() {
    return {readFile(host + "CONFIG.SL2"), readFile(host + "NODES.SL2"),
            readFile(door + "HUEWARD.DAT"), readFile(door + "HUEWARD.CFG")};
  }

  TempDir tmp;
  std::string door, host;
};

// ---- 1. Standard descriptors closed at the start ----------------------------------------

TEST_F(Hardening, ClosedStandardDescriptorsNeverBecomeAFile) {
  struct Case {
    std::string command;  // after the program's path
    std::string closed;   // the redirection that closes a descriptor
    std::string input;
    int code;
  };
  const std::string dir = "'" + host + "'";
  const std::vector<Case> cases = {
      // A closed standard output fails the color line's write (6, invalid handle), a closed
      // standard input the first number's read: nothing is made up, nothing is written.
      {"HUEDUMP " + dir, ">&-", "", 6},
      {"HUEDUMP " + dir, "2>&-", "", 0},
      {"HUEDUMP " + dir, "<&-", "", 0},
      {"HUEPUSH " + dir, "<&-", "", 6},
      {"HUEPUSH " + dir, ">&-", kHostColors + "\n", 0},
      {"HUEPUSH " + dir, "2>&-", kHostColors + "\n", 0},
      // The door and the loader: input from /dev/null is a caller gone at once.
      {"HUEWARD /Uknown", "<&-", "", 0},
      {"HUEWARD /Uknown", ">&-", "", 0},
      {"HUEWARD /Uknown", "2>&-", "", 0},
      {"HUELOAD known", "<&-", "", 0},
      {"HUELOAD known", ">&-", "", 0},
      {"HUELOAD known", "2>&-", "", 0},
  };
  const std::vector<Bytes> before = files();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command + " " + c.closed);
    std::string line = "exec '" + door + "'" + c.command + " " + c.closed;
    Result r = shell(line, c.input);
    EXPECT_EQ(r.code, c.code) << r.output;
    EXPECT_TRUE(files() == before) << "a file of the package or the BBS changed";
  }
}

// ---- 2. A FIFO where a file belongs ----------------------------------------------------

TEST_F(Hardening, AFifoWhereAFileBelongsIsRefusedAtOnce) {
  struct Case {
    std::string fifo;  // the file replaced by a FIFO
    std::string command;
    std::string message;
    int code;
  };
  const std::string cfg_message = "Cannot open HUEWARD.CFG file, or not enough\nlines in file.\n";
  const std::string at_host = " '" + host + "'";
  const std::vector<Case> cases = {
      {door + "HUEWARD.CFG", "HUEWARD /Uknown", cfg_message, 1},
      {door + "HUEWARD.CFG", "HUELOAD known", cfg_message, 1},
      {door + "HUEWARD.DAT", "HUEWARD /Uknown", "Unable to open user data file.", 1},
      {door + "HUEWARD.DAT", "HUELOAD known", "Unable to open user data file.", 1},
      {door + "HUEWARD.DAT", "HUEWARD /X", "Unable to open user file for writing.", 1},
      {host + "CONFIG.SL2", "HUEDUMP" + at_host, "Could not open CONFIG File\n", 0},
      {host + "CONFIG.SL2", "HUEPUSH" + at_host, "Could not open CONFIG File\n", 3},
      {host + "NODES.SL2", "HUEPUSH" + at_host, "Could not open CONFIG File\n", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command + " with a FIFO as " + c.fifo);
    for (const Case& other : cases) fs::remove(other.fifo);
    layOut(tmp.path());
    fs::remove(c.fifo);
    ASSERT_EQ(mkfifo(c.fifo.c_str(), 0666), 0);
    auto start = SteadyClock::now();
    // Standard input stays open, as a terminal's would: the end must not wait on it either.
    Result r = shell("exec '" + door + "'" + c.command, "", 20, true);
    EXPECT_LT(secondsSince(start), 5.0);
    EXPECT_EQ(r.code, c.code);
    EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
    struct stat st {};
    ASSERT_EQ(stat(c.fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "the FIFO was replaced";
  }
}

// ---- 2. Another program's lock while the caller hangs up or the door is told to stop ----

// HUEWARD on a pseudo-terminal.
PtyProgram doorOnPty(const std::string& door_dir, const std::vector<std::string>& args) {
  Launch l;
  l.argv = {door_dir + "HUEWARD"};
  l.argv.insert(l.argv.end(), args.begin(), args.end());
  l.env = {{"TERM", "xterm"}, {"LANG", "C.UTF-8"}};
  l.unset_env = {"LC_ALL", "COMSPEC", "LINES", "COLUMNS"};
  return PtyProgram(l);
}

bool showsRow25(PtyProgram& door, const std::string& text) {
  return door.pumpUntil([&] { return door.screen().rowText(25).find(text) != std::string::npos; });
}

TEST_F(Hardening, ALockThatDoesNotGoEndsTheDoorSoonAfterTheCallerHasGone) {
  struct Case {
    const char* what;
    bool during_lookup;  // else during the save at the end
    bool hang_up;        // else SIGTERM
    int code;
  };
  // A caller gone during the lookup chose nothing: exit code 0, nothing saved. A save that
  // cannot get its lock is given up and reported: exit code 1. Either way the file stays.
  for (const Case& c : {Case{"hang-up during the lookup", true, true, 0},
                        Case{"SIGTERM during the lookup", true, false, 0},
                        Case{"hang-up during the save", false, true, 1},
                        Case{"SIGTERM during the save", false, false, 1}}) {
    SCOPED_TRACE(c.what);
    layOut(tmp.path());
    const Bytes before = readFile(door + "HUEWARD.DAT");
    std::unique_ptr<ForeignLock> holder;
    auto hold = [&] {
      holder = std::make_unique<ForeignLock>(door + "HUEWARD.DAT", LockKind::kOpenFileDescription,
                                             LockMode::kWrite, 0, 0);
      ASSERT_TRUE(holder->held());
    };
    if (c.during_lookup) hold();
    PtyProgram d = doorOnPty(door, {"/Unew_caller"});
    // The status line is drawn before the lookup; the first full screen after it.
    ASSERT_TRUE(showsRow25(d, "NEW CALLER"));
    if (!c.during_lookup) {
      ASSERT_TRUE(d.pumpUntil(
          [&] { return d.screen().rowText(1).find_first_not_of(' ') != std::string::npos; }));
      hold();
    }
    d.pumpQuiet(300);
    auto start = SteadyClock::now();
    if (c.hang_up) {
      d.hangUp();
    } else {
      kill(d.pid(), SIGTERM);
    }
    struct termios modes {};
    if (!c.hang_up) {
      d.pumpUntil([&] { return d.screen().rowText(25).find("NEW CALLER") == std::string::npos; },
                  5000);
    }
    int status = d.finish(20'000);
    double took = secondsSince(start);
    // About a second once the caller has gone; a door that waits the lock's whole minute out
    // stays far longer than this.
    EXPECT_LT(took, 10.0) << "the door stayed " << took << " s";
    EXPECT_EQ(status, c.code);
    if (!c.hang_up) {
      ASSERT_EQ(tcgetattr(d.terminal(), &modes), 0);
      EXPECT_EQ(modes.c_lflag & (ICANON | ECHO), static_cast<tcflag_t>(ICANON | ECHO))
          << "the terminal's modes were not given back";
    }
    holder.reset();
    EXPECT_EQ(readFile(door + "HUEWARD.DAT"), before);
  }
}

// ---- 4. Record counts that would hide or wipe callers -------------------------------------

TEST_F(Hardening, TheCountNeverWipesOrHidesACaller) {
  const CallerColors a{"ANN", {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}};
  const CallerColors b{"BOB", {2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2}};
  const CallerColors c{"CY", kHostColorBytes};
  struct Case {
    const char* what;
    int16_t count;
  };
  for (const Case& k : {Case{"-1", -1}, Case{"too large", 40}, Case{"too small", 1}}) {
    SCOPED_TRACE(k.what);
    // The last caller on file is found (HUELOAD hands off CY's colors, which are the host's:
    // CONFIG.SL2 stays as it is only if CY was found), a new caller is appended after every
    // record and the count set to the records on file.
    writeFile(door + "HUEWARD.DAT", userFileBytes({a, b, c}, k.count));
    Bytes config = readFile(host + "CONFIG.SL2");
    Result load = shell("exec '" + door + "HUELOAD' CY </dev/null");
    EXPECT_EQ(load.code, 0) << load.output;
    EXPECT_EQ(readFile(host + "CONFIG.SL2"), config) << "CY was not found";
    Result r = shell("exec '" + door + "HUEWARD' /Unew </dev/null");
    EXPECT_EQ(r.code, 0) << r.output;
    UserFileView after = readUserFile(readFile(door + "HUEWARD.DAT"));
    EXPECT_EQ(after.names(), (std::vector<std::string>{"ANN", "BOB", "CY", "NEW"}));
    EXPECT_EQ(after.count, 4);
    EXPECT_EQ(after.size, kUserCountBytes + 4 * kUserRecordBytes);
  }

  // 32,767 records: the file is full; a new caller is told so (exit code 1) and every record
  // stays; the last caller on file is found by the door and by the loader.
  std::vector<CallerColors> many;
  for (int i = 0; i < 32766; ++i) many.push_back({"CALLER " + std::to_string(i), {3}});
  many.push_back(c);
  const Bytes full = userFileBytes(many);
  ASSERT_EQ(readUserFile(full).count, 32767);
  writeFile(door + "HUEWARD.DAT", full);
  Result r = shell("exec '" + door + "HUEWARD' /Unew </dev/null");
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.output.find("User data file is full (32767 callers): your colors were not saved."),
            std::string::npos);
  EXPECT_TRUE(readFile(door + "HUEWARD.DAT") == full);
  r = shell("exec '" + door + "HUEWARD' /Ucy </dev/null");
  EXPECT_EQ(r.code, 0);
  EXPECT_TRUE(readFile(door + "HUEWARD.DAT") == full);
  Bytes config = readFile(host + "CONFIG.SL2");
  Result load = shell("exec '" + door + "HUELOAD' CY </dev/null");
  EXPECT_EQ(load.code, 0);
  EXPECT_EQ(readFile(host + "CONFIG.SL2"), config) << "CY was not found";
}

// ---- 5. Control characters in the caller's name and the BBS's title ---------------------

// The glyph a cell shows for a code page 437 byte.
uint32_t glyph(uint8_t byte) {
  return static_cast<uint32_t>(platform::cp437ToUnicode(byte));
}

TEST_F(Hardening, ControlCharactersInTheNameAndTitleAreShownNeverActedOn) {
  // LF, CR, BS and BEL in the name, BEL, BS, TAB and ESC in the title; the same screens with
  // plain letters in their places must match cell by cell, apart from those cells.
  const std::string odd_name = std::string("A\nB\rC\bD\aE");
  const std::string plain_name = "AXBXCXDXE";
  const std::string odd_title = std::string("Bell\aBack\bTab\tEsc\x1b[2J!");
  const std::string plain_title = "BellXBackXTabXEscX[2J!";
  auto run = [&](const std::string& name, const std::string& title, std::vector<uint32_t>& cells,
                 std::string& bytes) {
    std::ofstream(door + "HUEWARD.CFG", std::ios::trunc) << title << "\n\n\n" << kDefaults << "\n";
    PtyProgram d = doorOnPty(door, {"/U" + name});
    // The heading (row 7) and the status line drawn.
    ASSERT_TRUE(d.pumpUntil([&] {
      return d.screen().shows(25, "Access: 255/255") && d.screen().shows(7, "Screen Colors Setup");
    }));
    d.pumpQuiet(300);
    for (int row = 1; row <= 25; ++row) {
      for (int col = 1; col <= 80; ++col) cells.push_back(d.screen().cell(row, col).chars[0]);
    }
    bytes = d.output();
    d.hangUp();
    d.finish(10'000);
  };
  std::vector<uint32_t> odd, plain;
  std::string odd_bytes, plain_bytes;
  run(odd_name, odd_title, odd, odd_bytes);
  run(plain_name, plain_title, plain, plain_bytes);
  ASSERT_EQ(odd.size(), plain.size());
  ASSERT_FALSE(HasFailure());

  // Where the plain run shows an X, the odd one shows the glyph of its control character.
  std::vector<uint8_t> name_controls = {'\n', '\r', '\b', '\a'};
  std::vector<uint8_t> title_controls = {'\a', '\b', '\t', 0x1b};
  int name_x = 0, title_x = 0, differing = 0;
  for (size_t i = 0; i < odd.size(); ++i) {
    if (odd[i] == plain[i]) continue;
    ++differing;
    int row = static_cast<int>(i / 80);
    ASSERT_EQ(plain[i], static_cast<uint32_t>('X')) << "row " << row + 1 << " col " << i % 80 + 1;
    if (row == 24) {
      ASSERT_LT(name_x, 4);
      EXPECT_EQ(odd[i], glyph(name_controls[name_x++]));
    } else {
      ASSERT_LT(title_x, 4);
      EXPECT_EQ(odd[i], glyph(title_controls[title_x++]));
    }
  }
  EXPECT_EQ(name_x, 4) << "the name's control characters are not all on the status line";
  EXPECT_EQ(title_x, 4) << "the title's control characters are not all in the heading";
  EXPECT_EQ(differing, 8);
  EXPECT_EQ(odd_bytes.find('\a'), std::string::npos) << "a bell was rung";

  // The name keeps its bytes on file.
  Bytes dat = readFile(door + "HUEWARD.DAT");
  std::vector<std::string> names = namesOf(dat);
  EXPECT_NE(std::find(names.begin(), names.end(), odd_name), names.end());
}

// ---- 6. A full file system during the save -----------------------------------------------

TEST_F(Hardening, AFullFileSystemLeavesTheUserFileWholeAndSaysSo) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "not root: the simulated machine's full disk covers this (user_file_test)";
  }
  std::string mnt = tmp / "small";
  fs::create_directories(mnt);
  // Room for the programs; the rest is filled below.
  std::string size = "size=" + std::to_string(3 * fs::file_size(program("HUEWARD")) + (8 << 20));
  if (mount("tmpfs", mnt.c_str(), "tmpfs", 0, size.c_str()) != 0) {
    GTEST_SKIP() << "no tmpfs could be mounted: " << std::strerror(errno);
  }
  struct Unmount {
    std::string path;
    ~Unmount() { umount2(path.c_str(), MNT_DETACH); }
  } unmount{mnt};
  layOut(mnt);
  // 78 records: 4058 bytes, 38 bytes short of a page, so a new record fits only in part.
  std::vector<CallerColors> records;
  for (int i = 0; i < 78; ++i) records.push_back({"CALLER " + std::to_string(i), {4}});
  const Bytes before = userFileBytes(records);
  writeFile(door + "HUEWARD.DAT", before);
  // Fill what is left of the file system.
  {
    std::ofstream filler(mnt + "/filler", std::ios::binary);
    std::string block(4096, 'f');
    while (filler.write(block.data(), static_cast<std::streamsize>(block.size()))) {
      filler.flush();
      if (!filler) break;
    }
  }
  Result r = shell("exec '" + door + "HUEWARD' /Unew_caller </dev/null");
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.output.find("Unable to save your colors in the user data file."), std::string::npos)
      << r.output;
  EXPECT_TRUE(readFile(door + "HUEWARD.DAT") == before) << "HUEWARD.DAT is not as it was";

  // With room again the caller is saved.
  fs::remove(mnt + "/filler");
  r = shell("exec '" + door + "HUEWARD' /Unew_caller </dev/null");
  EXPECT_EQ(r.code, 0);
  Bytes after = readFile(door + "HUEWARD.DAT");
  EXPECT_EQ(readUserFile(after).count, 79);
  EXPECT_EQ(namesOf(after).back(), "NEW CALLER");
}

// ---- 6. HUEPUSH under another program's lock on CONFIG.SL2 ----------------------------------

TEST_F(Hardening, HuepushStoresItsColorsOnceAForeignLockGoes) {
  const Bytes before = readFile(host + "CONFIG.SL2");
  // Another program write-locks the whole of CONFIG.SL2 for three seconds.
  ForeignLock holder(host + "CONFIG.SL2", LockKind::kClassic, LockMode::kWrite, 0, 0);
  ASSERT_TRUE(holder.held());
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::seconds(3));
    holder.release();
  });
  auto start = SteadyClock::now();
  Result r = shell("exec '" + door + "HUEPUSH' '" + host + "'", "1 2 3 4 5 6 7 8 9 10 11\n", 60);
  double took = secondsSince(start);
  release.join();
  EXPECT_EQ(r.code, 0) << r.output;
  EXPECT_EQ(r.output, "");
  EXPECT_GT(took, 2.5);
  EXPECT_EQ(readFile(host + "CONFIG.SL2"),
            withHostColors(before, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
}

}  // namespace
