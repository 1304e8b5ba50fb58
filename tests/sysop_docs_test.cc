// The sysop's documentation against the programs, where a number or a screen text could drift
// apart from what the programs do: the longest door directory (the guide, the manual pages and
// the demo script against HUEWARD and HUELOAD at that length and one more), the longest BBS
// directory (the guide and the demo script against HUEDUMP and run-demo.sh), the heading's length
// on the editor screen (the guide and the sample configuration against the door), the help box's
// texts quoted in the guide and the text capture of the README against the door's screen, the
// line the door shows when the hand-off fails, the Debian packages each make command needs (the
// README's and the guide's tables against the Makefile), make install's note on the owner as the
// guide quotes it, and the guide's telnet trial run as it stands.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/host_files.h"
#include "tests/support/process.h"
#include "tests/support/pty_program.h"
#include "tests/support/temp_dir.h"
#include "tests/support/user_files.h"

namespace {

using namespace hue_test_support;
namespace fs = std::filesystem;

std::string sourceFile(const std::string& name) {
  return readText(std::string(HUE_SOURCE_DIR) + "/" + name);
}

// Every number the regular expression's first group finds in the text; where it has a second
// group, that number less one as well (the directory's rule gives it with and without its
// slash), so that two numbers that do not fit together disagree.
std::vector<int> numbersIn(const std::string& text, const std::regex& re) {
  std::vector<int> found;
  for (std::sregex_iterator it(text.begin(), text.end(), re), end; it != end; ++it) {
    found.push_back(std::stoi((*it)[1]));
    if (it->size() > 2 && (*it)[2].matched) found.push_back(std::stoi((*it)[2]) - 1);
  }
  return found;
}

// The one number the documents give, each at least once; 0 when they disagree or one says none.
int theNumber(const std::vector<std::string>& files, const std::regex& re) {
  std::set<int> numbers;
  for (const std::string& file : files) {
    std::vector<int> found = numbersIn(sourceFile(file), re);
    EXPECT_FALSE(found.empty()) << file << " does not state the rule";
    numbers.insert(found.begin(), found.end());
  }
  EXPECT_EQ(numbers.size(), 1u) << "the documents give different numbers";
  return numbers.size() == 1 ? *numbers.begin() : 0;
}

std::string trimRight(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// A directory of exactly `length` characters (no trailing slash) below base.
std::string directoryOfLength(const std::string& base, size_t length) {
  std::string dir = base + "/";
  dir += std::string(length - dir.size(), 'd');
  fs::create_directories(dir);
  return dir;
}

const char* const kConfig =
    "The Demo BBS\nspare line\nreserved line\n7 15 1 11 14 10 12 13 12 3 14\n";

// "at most 67 characters, 68 with its trailing slash": the directory's own characters, and
// with the slash the number the programs' message gives.
TEST(SysopDocs, TheLongestDoorDirectoryIsTheProgramsOwn) {
  for (const char* p : {"HUEWARD", "HUELOAD"}) {
    ASSERT_TRUE(fs::exists(program(p))) << program(p) << " is not built";
  }
  const std::regex rule(
      "at most (\\d+)\\s+characters,\\s+(\\d+)\\s+with\\s+its\\s+trailing\\s+slash");
  const int longest = theNumber(
      {"docs/sysop-guide.md", "docs/man/hueward.1", "docs/man/hueload.1", "demo/run-demo.sh"},
      rule);
  ASSERT_GT(longest, 30);

  TempDir tmp;
  for (int length : {longest, longest + 1}) {
    const std::string dir = directoryOfLength(tmp / std::to_string(length), length);
    makeDoorDir(dir, {"HUEWARD", "HUELOAD"}, kConfig);
    for (const char* p : {"HUEWARD", "HUELOAD"}) {
      Launch l;
      l.argv = {dir + "/" + p, "/?"};
      Result r = run(l);
      if (length == longest) {
        EXPECT_EQ(r.code, 0) << p << " refuses a directory of " << length << ": " << r.output;
      } else {
        EXPECT_EQ(r.code, 1) << p << " takes a directory of " << length;
        EXPECT_EQ(r.output, "Program directory too long (at most " + std::to_string(longest + 1) +
                                " characters): " + dir + "/\n");
      }
    }
  }
}

// "a BBS directory of at most 60 characters": HUEDUMP finds CONFIG.SL2 in one of that length
// and not in one longer; the demo script runs with its BBS directory at that length and refuses
// one more, naming both rules.
TEST(SysopDocs, TheLongestBbsDirectoryIsTheOneTheToolsAndTheDemoTake) {
  for (const char* p : {"HUEWARD", "HUEPUSH", "HUEDUMP", "hue-mkhost"}) {
    ASSERT_TRUE(fs::exists(program(p))) << program(p) << " is not built";
  }
  const std::regex rule("a BBS\\s+directory\\s+of\\s+at\\s+most\\s+(\\d+)\\s+characters");
  const int longest = theNumber({"docs/sysop-guide.md", "demo/run-demo.sh"}, rule);
  ASSERT_GT(longest, 30);

  TempDir tmp;
  for (int length : {longest, longest + 1}) {
    const std::string host = directoryOfLength(tmp / ("bbs" + std::to_string(length)), length);
    makeHost(host);
    Launch l;
    l.argv = {program("HUEDUMP"), host};
    Result r = run(l);
    EXPECT_EQ(r.output.find("Could not open CONFIG File") == std::string::npos, length == longest)
        << length << ": " << r.output;
  }

  // The demo runs here without a terminal: the door sees the caller gone at once.
  for (int length : {longest, longest + 1}) {
    const std::string base = tmp / ("demo" + std::to_string(length));
    const std::string demo = directoryOfLength(base, length - 5);  // run-demo.sh adds /host
    Launch l;
    l.argv = {"/bin/sh", std::string(HUE_SOURCE_DIR) + "/demo/run-demo.sh", binDir(), demo};
    Result r = run(l);
    if (length == longest) {
      EXPECT_EQ(r.code, 0) << r.output;
      EXPECT_NE(r.output.find("HUEWARD ended with exit status 0"), std::string::npos) << r.output;
    } else {
      EXPECT_EQ(r.code, 1) << r.output;
      EXPECT_NE(
          r.output.find("a BBS directory of at most " + std::to_string(longest) + " characters"),
          std::string::npos)
          << r.output;
    }
  }
}

// The door on an 80x25 pseudo-terminal with the demo's configuration (heading given).
class DoorScreen : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(fs::exists(program("HUEWARD"))) << "HUEWARD is not built"; }
  void start(const std::string& heading, const std::string& comspec = "/bin/true") {
    door_ = tmp_ / "door";
    makeDoorDir(door_, {"HUEWARD"},
                heading + "\nspare line\nreserved line\n7 15 1 11 14 10 12 13 12 3 14\n");
    writeFile(door_ + "/HUEWARD.DAT", emptyUserFile());
    Launch l;
    l.argv = {door_ + "/HUEWARD", "/Udemo_caller", "/A50", "/F50", "/O1", "/T60", "/M60"};
    l.env = {{"LC_ALL", "C.UTF-8"}, {"TERM", "xterm"}, {"COMSPEC", comspec}};
    term_ = std::make_unique<PtyProgram>(l);
    waitFor(25, "User:");
  }
  void waitFor(int row, const std::string& text) {
    ASSERT_TRUE(term_->pumpUntil([&] { return this->row(row).find(text) != std::string::npos; }))
        << "row " << row << " never showed " << text << "; it reads: " << this->row(row);
    term_->pumpQuiet(200);
  }
  // Row `row` (from 1) in UTF-8, trailing blanks dropped.
  std::string row(int row) const { return trimRight(term_->screen().rowUtf8(row)); }
  TempDir tmp_;
  std::string door_;
  std::unique_ptr<PtyProgram> term_;
};

TEST_F(DoorScreen, TheHeadingShowsAsManyCharactersAsTheGuideSays) {
  const std::regex rule("the editor shows the first (\\d+) characters");
  const int shown = theNumber({"docs/sysop-guide.md", "docs/HUEWARD.CFG.sample"}, rule);
  ASSERT_GT(shown, 0);
  start(std::string(static_cast<size_t>(shown), 'H') + "Z");
  EXPECT_EQ(row(7), "   " + std::string(static_cast<size_t>(shown), 'H') + " Screen Colors Setup");
}

// The guide quotes each row of the help box's two pages as an indented line of its own, and
// the README's text capture is the first screen, row by row.
TEST_F(DoorScreen, TheGuideQuotesTheHelpBoxAndTheReadmeShowsTheScreen) {
  start("The Demo BBS");
  const std::string readme = sourceFile("README.md");
  size_t begin = readme.find("```text\n"), end = readme.find("\n```", begin);
  ASSERT_NE(begin, std::string::npos);
  std::vector<std::string> capture;
  std::istringstream lines(readme.substr(begin + 8, end - begin - 8));
  for (std::string line; std::getline(lines, line);) capture.push_back(trimRight(line));
  ASSERT_EQ(capture.size(), 25u);
  for (int r = 1; r <= 25; ++r)
    EXPECT_EQ(capture[static_cast<size_t>(r - 1)], row(r)) << "row " << r;

  const std::string guide = sourceFile("docs/sysop-guide.md");
  for (const char* last_row : {"More Help", "Magenta, Lt Magenta"}) {
    ASSERT_TRUE(term_->send("\x1bOP"));  // F1
    waitFor(5, last_row);
    for (int r = 2; r <= 5; ++r) {
      // Inside the frame: columns 6 to 71, as the page turn draws them.
      std::string text = trimRight(term_->screen().rowText(r, '#').substr(5, 66));
      EXPECT_NE(guide.find("\n    " + text + "\n"), std::string::npos)
          << "the guide does not quote row " << r << " of the help box: \"" << text << "\"";
    }
  }
}

// "Your colors could not be stored (code N).": the line the guide quotes is the one the door
// shows on row 24 when the hand-off ends with status N (here the interpreter's 1).
TEST_F(DoorScreen, TheGuideQuotesTheLineOfAFailedHandOff) {
  const std::string guide = sourceFile("docs/sysop-guide.md");
  const std::string quoted = "\"Your colors could not be stored (code N).\"";
  ASSERT_NE(guide.find(quoted), std::string::npos) << "the guide does not quote the line";
  start("The Demo BBS", "/bin/false");
  ASSERT_TRUE(term_->send("\x1b"));
  std::string line = quoted.substr(1, quoted.size() - 2);
  line.replace(line.find("code N"), 6, "code 1");
  waitFor(24, "could not be stored");
  EXPECT_EQ(row(24), line);
}

// Runs make in the source tree, a new make of its own (not a part of the one running the tests).
Result runMake(const std::vector<std::string>& args) {
  Launch l;
  l.argv = {"make", "--no-print-directory", "-C", HUE_SOURCE_DIR};
  l.argv.insert(l.argv.end(), args.begin(), args.end());
  l.search_path = true;
  l.unset_env = {"MAKEFLAGS", "MAKELEVEL", "MFLAGS"};
  return run(l);
}

std::vector<std::string> words(const std::string& text) {
  std::vector<std::string> found;
  std::istringstream in(text);
  for (std::string w; in >> w;) found.push_back(w);
  return found;
}

// The Debian packages make TARGET checks for before it does anything: the list of the first
// package check its dry run prints ("for p in PACKAGES; do").
std::vector<std::string> packagesOf(const std::string& target) {
  Result r = runMake({"-n", target, "DOORDIR=/srv/bbs/doors/hueward"});
  EXPECT_EQ(r.code, 0) << "make -n " << target << ": " << r.output << r.error;
  std::smatch m;
  if (!std::regex_search(r.output, m, std::regex("for p in ([^;]*); do"))) {
    ADD_FAILURE() << "make -n " << target << " checks no packages:\n" << r.output;
    return {};
  }
  return words(m[1]);
}

// "| `make`, `make install`, `make demo` | `cmake g++ make libtelnet-dev` |": each row of a
// document's table of commands and the packages they need, as the Makefile has them.
TEST(SysopDocs, TheTablesOfPackagesAreTheMakefiles) {
  const std::regex row("^\\| (`make[^|]*)\\| `([^`|]*)` \\|$");
  const std::regex command("`make( [a-z-]+)?`");
  for (const char* file : {"README.md", "docs/sysop-guide.md"}) {
    const std::string text = sourceFile(file);
    std::set<std::string> stated;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
      std::smatch m;
      if (!std::regex_match(line, m, row)) continue;
      const std::string cell = m[1];
      const std::vector<std::string> packages = words(m[2]);
      for (std::sregex_iterator it(cell.begin(), cell.end(), command), end; it != end; ++it) {
        const std::string target = (*it)[1].matched ? (*it)[1].str().substr(1) : "all";
        stated.insert(target);
        EXPECT_EQ(packages, packagesOf(target)) << file << ": the packages of " << it->str();
      }
    }
    for (const char* target : {"all", "install", "demo"}) {
      EXPECT_TRUE(stated.count(target)) << file << " does not say what make " << target << " needs";
    }
    if (std::string(file) == "README.md") {
      for (const char* target : {"test", "bench", "screenshot"}) {
        EXPECT_TRUE(stated.count(target))
            << file << " does not say what make " << target << " needs";
      }
    }
  }
}

// make install's note when no DOOROWNER is given, as the guide quotes it for root and
// /srv/bbs/doors/hueward, with its check of who can save.
TEST(SysopDocs, TheGuideQuotesMakeInstallsNoteOnTheOwner) {
  for (const char* p : {"HUEWARD", "HUELOAD", "HUEDUMP", "HUEPUSH", "hueward-door"}) {
    ASSERT_TRUE(fs::exists(program(p))) << program(p) << " is not built";
  }
  TempDir tmp;
  const std::string door = "/srv/bbs/doors/hueward";
  Result r = runMake({"-s", "install-files", "BIN=" + binDir(), "DESTDIR=" + tmp.path(),
                      "DOORDIR=" + door, "PREFIX=/usr"});
  ASSERT_EQ(r.code, 0) << r.output << r.error;
  size_t at = r.output.find("Note: ");
  ASSERT_NE(at, std::string::npos) << r.output;
  std::string note = r.output.substr(at, r.output.find("\nInstalled into", at) - at);
  // As the guide shows it: the paths without DESTDIR, the files root's.
  for (size_t p; (p = note.find(tmp.path())) != std::string::npos;)
    note.erase(p, tmp.path().size());
  note = std::regex_replace(
      note, std::regex("belongs to \\S+, and its HUEWARD.DAT to \\S+ \\(group \\S+, "),
      "belongs to root, and its HUEWARD.DAT to root (group root, ");
  note =
      std::regex_replace(note, std::regex("doors as \\S+ \\(or as a member of the group \\S+\\)"),
                         "doors as root (or as a member of the group root)");
  const std::string guide = sourceFile("docs/sysop-guide.md");
  std::istringstream lines(note);
  int count = 0;
  for (std::string line; std::getline(lines, line); ++count) {
    EXPECT_NE(guide.find("\n    " + line + "\n"), std::string::npos)
        << "the guide does not quote the note's line \"" << line << "\"";
  }
  EXPECT_GE(count, 6) << note;
}

// A TCP connection to a listener on this machine, read and written as bytes.
class TcpCaller {
 public:
  ~TcpCaller() {
    if (fd_ >= 0) close(fd_);
  }
  // Connects to 127.0.0.1:port, trying again while the listener is not up yet.
  bool connectTo(int port, int timeout_ms) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < until) {
      fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in addr{};
      addr.sin_family = AF_INET;
      addr.sin_port = htons(static_cast<uint16_t>(port));
      addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      if (connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return true;
      close(fd_);
      fd_ = -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  bool send(const std::string& bytes) {
    return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
           static_cast<ssize_t>(bytes.size());
  }
  // Reads until done() holds or the far end closes (false) or timeout_ms pass (false).
  bool readUntil(const std::function<bool()>& done, int timeout_ms) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!done()) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          until - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd pfd{fd_, POLLIN, 0};
      if (poll(&pfd, 1, static_cast<int>(left.count())) <= 0) continue;
      char buffer[4096];
      ssize_t n = read(fd_, buffer, sizeof buffer);
      if (n <= 0) {
        closed_ = true;
        return done();
      }
      received_.append(buffer, static_cast<size_t>(n));
    }
    return true;
  }
  const std::string& received() const { return received_; }
  bool closed() const { return closed_; }

 private:
  int fd_ = -1;
  bool closed_ = false;
  std::string received_;
};

// A TCP port of 127.0.0.1 that nothing listens on now.
int freePort() {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof addr;
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &size);
  close(fd);
  return ntohs(addr.sin_port);
}

// The guide's one-line socat listener, run as it stands but for its port (bound to loopback
// here), its door directory and its BBS: with nofork the door speaks telnet on the connection
// (it offers echo, IAC WILL ECHO); without, it is on a plain byte line and sends no telnet
// command. Either way the caller gets the editor, and ESC stores the colors in CONFIG.SL2, saves
// GUEST in HUEWARD.DAT and ends the connection.
TEST(SysopDocs, TheGuidesTelnetTrialWorks) {
  for (const char* p : {"HUEWARD", "HUEPUSH", "HUEDUMP", "hue-mkhost"}) {
    ASSERT_TRUE(fs::exists(program(p))) << program(p) << " is not built";
  }
  const std::string guide = sourceFile("docs/sysop-guide.md");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(
      guide, m, std::regex("\n    SLBBS=/srv/bbs (socat TCP-LISTEN:2323,[^\n]*,nofork)\n")))
      << "the guide gives no socat listener";
  const std::string listener = m[1];
  ASSERT_NE(listener.find("/srv/bbs/doors/hueward/HUEWARD /Uguest "), std::string::npos);

  for (bool nofork : {true, false}) {
    SCOPED_TRACE(nofork ? "with nofork" : "without nofork");
    TempDir tmp;
    const std::string door = tmp / "door", host = tmp / "bbs";
    makeDoorDir(door, {"HUEWARD", "HUEPUSH"}, kConfig);
    writeFile(door + "/HUEWARD.DAT", emptyUserFile());
    makeHost(host);
    const int port = freePort();
    std::string line = listener;
    line.replace(line.find("TCP-LISTEN:2323,"), 16,
                 "TCP-LISTEN:" + std::to_string(port) + ",bind=127.0.0.1,");
    line.replace(line.find("/srv/bbs/doors/hueward/"), 23, door + "/");
    if (!nofork) line.erase(line.rfind(",nofork"));
    Launch l;
    l.argv = {"/bin/sh", "-c", "exec " + line};
    l.env = {{"SLBBS", host}, {"LC_ALL", "C"}};
    l.out = Stream::null();
    l.err = Stream::null();
    Process listening(l);

    TcpCaller caller;
    ASSERT_TRUE(caller.connectTo(port, 5000)) << "no listener on port " << port << ": " << line;
    ASSERT_TRUE(caller.readUntil(
        [&] { return caller.received().find("Screen Colors Setup") != std::string::npos; }, 10'000))
        << "no editor on the connection: " << caller.received();
    const std::string will_echo = "\xff\xfb\x01";
    if (nofork) {
      EXPECT_NE(caller.received().find(will_echo), std::string::npos) << "no telnet spoken";
    } else {
      EXPECT_EQ(caller.received().find('\xff'), std::string::npos) << "telnet on a byte line";
    }
    ASSERT_TRUE(caller.send("\x1b"));
    EXPECT_TRUE(caller.readUntil([&] { return caller.closed(); }, 10'000))
        << "the connection stayed open after ESC";
    EXPECT_EQ(readUserFile(readFile(door + "/HUEWARD.DAT")).names(),
              std::vector<std::string>{"GUEST"});
    EXPECT_EQ(hostColors(readFile(host + "/CONFIG.SL2")),
              (HostColors{7, 15, 1, 11, 14, 10, 12, 13, 12, 3, 14}));
  }
}

}  // namespace
