// The real HUEWARD binary: copies of it in a temporary door directory, run on a
// pseudo-terminal whose output is read back through libvterm, and many at once on one file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vterm.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/child_process.h"
#include "tests/pty_terminal.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr const char* kConfig = "; test door\nTest BBS\n\n\n7 15 1 11 14 10 12 13 12 3 14\n";

using hue_test_support::binDir;

// A door directory with a copy of the program, HUEWARD.CFG and an empty HUEWARD.DAT.
class DoorDir {
 public:
  explicit DoorDir(const std::string& subdir = "") {
    char templ[] = "/tmp/hueward-XXXXXX";
    root_ = mkdtemp(templ);
    dir_ = root_ + "/" + (subdir.empty() ? "" : subdir + "/");
    fs::create_directories(dir_);
    fs::copy_file(binDir() + "/HUEWARD", program());
    fs::permissions(program(), fs::perms::owner_all);
    write("HUEWARD.CFG", kConfig);
    write("HUEWARD.DAT", std::string(2, '\0'));
  }
  ~DoorDir() { fs::remove_all(root_); }
  const std::string& dir() const { return dir_; }
  std::string program() const { return dir_ + "HUEWARD"; }
  void write(const std::string& name, const std::string& bytes) const {
    std::ofstream(dir_ + name, std::ios::binary) << bytes;
  }
  std::string read(const std::string& name) const {
    std::ifstream in(dir_ + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  std::string root_, dir_;
};

std::string record(const std::string& name, int8_t color) {
  std::string r(52, '\0');
  r.replace(0, name.size(), name);
  for (int i = 0; i < 11; ++i) r[41 + i] = static_cast<char>(color);
  return r;
}

// The user file as count and names, in file order.
struct UserFile {
  int count = -1;
  std::vector<std::string> names;
  size_t size = 0;
};
UserFile parseUserFile(const std::string& bytes) {
  UserFile f;
  f.size = bytes.size();
  if (bytes.size() < 2) return f;
  f.count =
      static_cast<int16_t>(static_cast<uint8_t>(bytes[0]) | (static_cast<uint8_t>(bytes[1]) << 8));
  for (size_t at = 2; at + 52 <= bytes.size(); at += 52) {
    f.names.push_back(std::string(bytes.c_str() + at));
  }
  return f;
}

int exitCodeOf(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return 1000 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

// Runs the program with standard input from a file (or /dev/null), output to files; returns
// the pid.
pid_t spawnDoor(const DoorDir& d, const std::vector<std::string>& args,
                const std::string& input = "/dev/null", const std::string& out = "/dev/null",
                const std::string& err = "/dev/null") {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<std::string> all = {"HUEWARD"};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, d.program().c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  EXPECT_EQ(rc, 0);
  return pid;
}

int waitFor(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return exitCodeOf(status);
}

// HUEWARD on a pseudo-terminal of 80x25, its output fed into libvterm.
class PtyDoor {
 public:
  PtyDoor(const DoorDir& d, const std::vector<std::string>& args) {
    hue_test_support::PtyTerminal::Options o;
    o.program = d.program();
    o.argv = {"HUEWARD"};
    o.argv.insert(o.argv.end(), args.begin(), args.end());
    o.env = {{"TERM", "xterm"}, {"LANG", "C.UTF-8"}};
    o.unset_env = {"LC_ALL"};
    term_.start(o);
  }

  // Reads what the door sends until done() holds or the child has ended; false on a
  // timeout, which only guards against a hang and never decides a result.
  bool pumpUntil(const std::function<bool()>& done, int timeout_ms = 20'000) {
    return term_.pumpUntil(done, timeout_ms);
  }
  // Drains what is left to see the final screen, then collects the exit status.
  int waitExit() { return exitCodeOf(term_.finish(10'000)); }
  void send(const std::string& bytes) { ASSERT_TRUE(term_.send(bytes)); }
  void hangUp() { term_.hangUp(); }
  pid_t pid() const { return term_.pid(); }
  int master() const { return term_.master(); }

  std::string row(int r) const { return term_.asciiRow(r, '?'); }  // 0-based
  VTermScreenCell cell(int r, int c) const { return term_.cell(r, c); }

 private:
  hue_test_support::PtyTerminal term_;
};

bool isBlank(const std::string& row) {
  return row.find_first_not_of(' ') == std::string::npos;
}

bool indexedAs(const VTermColor& color, int index) {
  return VTERM_COLOR_IS_INDEXED(&color) && color.indexed.idx == index;
}

class DoorProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(binDir() + "/HUEWARD")) GTEST_SKIP() << "HUEWARD not built";
  }
};

TEST_F(DoorProgram, StatusLineOnATerminalThenEscRestoresIt) {
  DoorDir d;
  PtyDoor door(d, {"/Upty_caller", "/T60", "/M45"});
  ASSERT_TRUE(door.pumpUntil([&] { return door.row(24).find("PTY CALLER") != std::string::npos; }))
      << door.row(24);
  EXPECT_EQ(door.row(24).substr(0, 79),
            " User: PTY CALLER                Access: 255/255  Time:  15/  60 Node 0  Color ");
  VTermScreenCell c = door.cell(24, 3);
  EXPECT_TRUE(indexedAs(c.bg, 4)) << "status line background is blue";
  struct termios raw;
  ASSERT_EQ(tcgetattr(door.master(), &raw), 0);
  EXPECT_EQ(raw.c_lflag & (ICANON | ECHO), 0u) << "raw mode while the door runs";

  door.send("\x1b");
  // The screen is cleared and row 25 blanked by the door's end.
  door.pumpUntil([&] { return isBlank(door.row(24)); });
  struct termios after;
  int code = door.waitExit();
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(isBlank(door.row(24))) << door.row(24);
  // The terminal's modes are back as they were.
  ASSERT_EQ(tcgetattr(door.master(), &after), 0);
  EXPECT_EQ(after.c_lflag & (ICANON | ECHO), static_cast<tcflag_t>(ICANON | ECHO));
  UserFile f = parseUserFile(d.read("HUEWARD.DAT"));
  EXPECT_EQ(f.count, 1);
  EXPECT_EQ(f.names, std::vector<std::string>{"PTY CALLER"});
}

TEST_F(DoorProgram, TerminationSignalSavesTheRecordAndRestoresTheTerminal) {
  DoorDir d;
  d.write("HUEWARD.DAT", std::string("\x01\x00", 2) + record("KNOWN", 3));
  PtyDoor door(d, {"/Uknown"});
  ASSERT_TRUE(door.pumpUntil([&] { return door.row(24).find("KNOWN") != std::string::npos; }));
  kill(door.pid(), SIGTERM);
  door.pumpUntil([&] { return isBlank(door.row(24)); });
  EXPECT_EQ(door.waitExit(), 0);
  EXPECT_TRUE(isBlank(door.row(24)));
  struct termios after;
  ASSERT_EQ(tcgetattr(door.master(), &after), 0);
  EXPECT_EQ(after.c_lflag & (ICANON | ECHO), static_cast<tcflag_t>(ICANON | ECHO));
  // The known caller's record is written back in place: the file is unchanged.
  EXPECT_EQ(d.read("HUEWARD.DAT"), std::string("\x01\x00", 2) + record("KNOWN", 3));
}

TEST_F(DoorProgram, HangUpSavesTheRecord) {
  DoorDir d;
  PtyDoor door(d, {"/Ugone"});
  ASSERT_TRUE(door.pumpUntil([&] { return door.row(24).find("GONE") != std::string::npos; }));
  door.hangUp();
  EXPECT_EQ(door.waitExit(), 0);
  UserFile f = parseUserFile(d.read("HUEWARD.DAT"));
  EXPECT_EQ(f.names, std::vector<std::string>{"GONE"});
}

TEST_F(DoorProgram, EndOfInputSavesTheRecord) {
  DoorDir d;
  EXPECT_EQ(waitFor(spawnDoor(d, {"/Ueof"})), 0);
  UserFile f = parseUserFile(d.read("HUEWARD.DAT"));
  EXPECT_EQ(f.count, 1);
  EXPECT_EQ(f.size, 54u);
  EXPECT_EQ(f.names, std::vector<std::string>{"EOF"});
}

TEST_F(DoorProgram, ManyNodesAtOnceLoseNoRecord) {
  DoorDir d;
  d.write("HUEWARD.DAT", std::string("\x01\x00", 2) + record("KNOWN", 3));
  d.write("esc", "\x1b");
  std::vector<pid_t> pids;
  constexpr int kNew = 32, kKnown = 16;
  for (int i = 0; i < kNew; ++i) {
    // Half end at the end of input, half on an ESC from a file.
    std::string input = i % 2 ? d.dir() + "esc" : "/dev/null";
    pids.push_back(spawnDoor(d, {"/UNEW_" + std::to_string(i)}, input));
    if (i < kKnown) pids.push_back(spawnDoor(d, {"/Uknown"}));
  }
  for (pid_t pid : pids) EXPECT_EQ(waitFor(pid), 0);
  UserFile f = parseUserFile(d.read("HUEWARD.DAT"));
  EXPECT_EQ(f.count, 1 + kNew);
  EXPECT_EQ(f.size, 2u + 52u * (1 + kNew));
  std::map<std::string, int> seen;
  for (const auto& n : f.names) ++seen[n];
  EXPECT_EQ(seen["KNOWN"], 1);
  for (int i = 0; i < kNew; ++i) EXPECT_EQ(seen["NEW " + std::to_string(i)], 1) << i;
  EXPECT_EQ(f.names.front(), "KNOWN");
}

TEST_F(DoorProgram, ResetEmptiesTheUserFile) {
  DoorDir d;
  d.write("HUEWARD.DAT", std::string("\x02\x00", 2) + record("A", 1) + record("B", 2));
  EXPECT_EQ(waitFor(spawnDoor(d, {"/X"})), 0);
  EXPECT_EQ(d.read("HUEWARD.DAT"), std::string(2, '\0'));
}

TEST_F(DoorProgram, HelpAndRefusedDirectoryUseTheirChannels) {
  DoorDir d;
  std::string out = d.dir() + "out", err = d.dir() + "err";
  EXPECT_EQ(waitFor(spawnDoor(d, {"/?"}, "/dev/null", out, err)), 0);
  EXPECT_EQ(d.read("out").substr(0, 23), "(Version 1.5)\nSyntax:\n\n");
  EXPECT_EQ(d.read("err"), "");

  DoorDir deep(std::string(60, 'd'));  // /tmp/hueward-XXXXXX/ddd.../ is 81 characters
  std::string deep_out = deep.dir() + "out", deep_err = deep.dir() + "err";
  EXPECT_EQ(waitFor(spawnDoor(deep, {"/?"}, "/dev/null", deep_out, deep_err)), 1);
  EXPECT_EQ(deep.read("err"),
            "Program directory too long (at most 68 characters): " + deep.dir() + "\n");
  EXPECT_EQ(deep.read("out"), "");
}

}  // namespace
