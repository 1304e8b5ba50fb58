// The sysop's documentation against the programs, where a number or a text could drift apart
// from what the programs do: the longest door directory (the guide, the manual pages and the
// demo script against HUEWARD and HUELOAD at that length and one more), the longest BBS
// directory (the guide and the demo script against HUEDUMP and run-demo.sh), the heading's length
// on the editor screen (the guide and the sample configuration against the door), the help box's
// texts quoted in the guide and the text capture of the README against the door's screen, the
// line the door shows when the hand-off fails, the Debian packages each make command needs (the
// README's and the guide's tables against the Makefile), make install's note on the owner as the
// guide quotes it, the guide's telnet trial run as it stands; the guide's links and contents; the
// syntax and usage texts of every program against the guide's quotations, option tables and
// defaults and the manual pages; every message the programs give in the runs of a table of cases
// against the row of the guide's tables that quotes it (its stream and its exit code), and the
// message texts and advice lines of the sources against the guide and the manual pages; the lines
// HUEWARD.LOG gets against the guide's list of endings and its sample lines.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <span>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/program_paths.h"
#include "common/user_file.h"
#include "door/door_texts.h"
#include "door/options.h"
#include "door/status_clock.h"
#include "launcher/drop_file.h"
#include "launcher/launcher.h"
#include "launcher/launcher_texts.h"
#include "loader/loader_texts.h"
#include "platform/error_codes.h"
#include "platform/texts.h"
#include "tests/support/foreign_lock.h"
#include "tests/support/host_files.h"
#include "tests/support/process.h"
#include "tests/support/pty_program.h"
#include "tests/support/socket_caller.h"
#include "tests/support/temp_dir.h"
#include "tests/support/user_files.h"
#include "tools/tool_texts.h"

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
// /srv/bbs/doors/hueward: the owners of the user file and the log, and its checks of who can
// save, with sudo and with runuser.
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
  note = std::regex_replace(note, std::regex("belongs to \\S+, "), "belongs to root, ");
  note = std::regex_replace(note, std::regex("(its HUEWARD\\.(DAT|LOG) to )\\S+ \\(group \\S+, "),
                            "$1root (group root, ");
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
  EXPECT_GE(count, 8) << note;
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

// After a telnet trial's ESC: GUEST alone in the door's HUEWARD.DAT, the configuration's colors
// in the BBS's CONFIG.SL2.
void expectGuestSavedAndColorsStored(const std::string& door, const std::string& host) {
  EXPECT_EQ(readUserFile(readFile(door + "/HUEWARD.DAT")).names(),
            std::vector<std::string>{"GUEST"});
  EXPECT_EQ(hostColors(readFile(host + "/CONFIG.SL2")),
            (HostColors{7, 15, 1, 11, 14, 10, 12, 13, 12, 3, 14}));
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
    expectGuestSavedAndColorsStored(door, host);
  }
}

// ---- The guide's structure, its quotations of the programs' texts and its tables ----------

// Runs of blanks and line ends as one blank: prose is wrapped anywhere.
std::string collapsed(const std::string& text) {
  return std::regex_replace(text, std::regex("\\s+"), " ");
}

std::string trimmed(std::string s) {
  const char* blanks = " \t\r\n";
  size_t first = s.find_first_not_of(blanks);
  if (first == std::string::npos) return {};
  return s.substr(first, s.find_last_not_of(blanks) - first + 1);
}

// The lines of a text, without their line ends (LF or CR LF).
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// The anchor a heading gets on the repository's pages: lower case, only letters, digits,
// blanks, hyphens and underscores kept, blanks as hyphens.
std::string anchorOf(const std::string& heading) {
  std::string anchor;
  for (char c : heading) {
    if (std::isalnum(static_cast<unsigned char>(c))) {
      anchor += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    } else if (c == ' ') {
      anchor += '-';
    } else if (c == '-' || c == '_') {
      anchor += c;
    }
  }
  return anchor;
}

// The part of a document from the line `heading` ("### HUEWARD") to the next heading of the
// same or a higher level; empty (and a failure) when there is no such heading.
std::string sectionOf(const std::string& doc, const std::string& heading) {
  size_t start = doc.find("\n" + heading + "\n");
  if (start == std::string::npos) {
    ADD_FAILURE() << "no heading \"" << heading << "\"";
    return {};
  }
  const size_t level = heading.find(' ');
  size_t end = start + 1;
  for (;;) {
    end = doc.find("\n#", end + 1);
    if (end == std::string::npos) break;
    size_t hashes = doc.find_first_not_of('#', end + 1) - end - 1;
    if (hashes <= level && doc[end + 1 + hashes] == ' ') break;
  }
  return doc.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// A table of a document: its header's cells and its rows' cells, blanks around each cut off.
struct Table {
  std::vector<std::string> header;
  std::vector<std::vector<std::string>> rows;
  // The cell of a row under the header's name; empty when the table has no such column.
  std::string cell(const std::vector<std::string>& row, const std::string& name) const {
    for (size_t i = 0; i < header.size() && i < row.size(); ++i) {
      if (header[i] == name) return row[i];
    }
    return {};
  }
  bool has(const std::string& name) const {
    return std::find(header.begin(), header.end(), name) != header.end();
  }
};

std::vector<Table> tablesIn(const std::string& text) {
  std::vector<Table> tables;
  bool in_table = false;
  for (const std::string& line : linesOf(text)) {
    if (line.size() < 2 || line.front() != '|' || line.back() != '|') {
      in_table = false;
      continue;
    }
    std::vector<std::string> cells;
    std::istringstream in(line.substr(1, line.size() - 2));
    for (std::string cell; std::getline(in, cell, '|');) cells.push_back(trimmed(cell));
    if (!in_table) {
      tables.push_back(Table{cells, {}});
      in_table = true;
    } else if (!cells.empty() && cells[0].find_first_not_of("-:") != std::string::npos) {
      tables.back().rows.push_back(cells);
    }
  }
  return tables;
}

// The first table of the text whose header begins with these columns.
Table tableNamed(const std::string& text, const std::vector<std::string>& columns) {
  for (const Table& table : tablesIn(text)) {
    if (table.header.size() >= columns.size() &&
        std::equal(columns.begin(), columns.end(), table.header.begin())) {
      return table;
    }
  }
  ADD_FAILURE() << "no table with the columns \"" << columns[0] << "\", ...";
  return {};
}

// The texts between double quotes in a table cell ("Usage:", "", "Huepush [config path]").
std::vector<std::string> quotedIn(const std::string& cell) {
  std::vector<std::string> found;
  const std::regex quote("\"([^\"]*)\"");
  for (std::sregex_iterator it(cell.begin(), cell.end(), quote), end; it != end; ++it) {
    found.push_back((*it)[1]);
  }
  return found;
}

// A manual page of the package as man shows it, every paragraph on one line.
std::string manPage(const std::string& name) {
  Launch l;
  l.argv = {"man", "-l", std::string(HUE_SOURCE_DIR) + "/docs/man/" + name};
  l.search_path = true;
  l.env = {{"LC_ALL", "C.UTF-8"}, {"MANWIDTH", "2000"}};
  l.unset_env = {"MANPAGER", "PAGER", "MAN_KEEP_FORMATTING"};
  l.err = Stream::null();
  Result r = run(l);
  EXPECT_EQ(r.code, 0) << "man -l " << name;
  return r.output;
}

// Every link to a place in the guide leads to one of its headings, and the contents at its
// top lead to every chapter; the README's and the guide's links to files of the tree lead to
// files that are there.
TEST(SysopDocs, TheLinksLeadToTheChaptersAndFilesThereAre) {
  const std::string guide = sourceFile("docs/sysop-guide.md");
  std::set<std::string> anchors;
  std::vector<std::string> chapters;
  for (const std::string& line : linesOf(guide)) {
    std::smatch m;
    if (!std::regex_match(line, m, std::regex("(#+) (.*)"))) continue;
    anchors.insert(anchorOf(m[2]));
    if (m[1].length() == 2) chapters.push_back(anchorOf(m[2]));
  }
  const std::regex link("\\]\\(#([^)]*)\\)");
  for (std::sregex_iterator it(guide.begin(), guide.end(), link), end; it != end; ++it) {
    EXPECT_TRUE(anchors.count((*it)[1])) << "the link " << it->str() << " leads to no heading";
  }
  const size_t contents = guide.find("Contents: ");
  ASSERT_NE(contents, std::string::npos) << "the guide has no contents";
  const std::string listed = guide.substr(contents, guide.find("\n\n", contents) - contents);
  for (const std::string& chapter : chapters) {
    EXPECT_NE(listed.find("](#" + chapter + ")"), std::string::npos)
        << "the contents do not lead to the chapter #" << chapter;
  }

  const std::regex file_link("\\]\\(([^)#:]+)\\)");
  for (const char* doc : {"README.md", "docs/sysop-guide.md", "docs/hue-mkhost.md"}) {
    const std::string text = sourceFile(doc);
    const fs::path dir = fs::path(HUE_SOURCE_DIR) / fs::path(doc).parent_path();
    for (std::sregex_iterator it(text.begin(), text.end(), file_link), end; it != end; ++it) {
      EXPECT_TRUE(fs::exists(dir / (*it)[1].str())) << doc << " links to " << it->str();
    }
  }
}

// HUEWARD /? against the guide and the manual page: the door command line the guide shows is
// the syntax text's, the sentence the guide quotes is in it, every option it names has a row
// in the guide's option table, and the defaults it lists are the table's and the manual
// page's, option by option.
TEST(SysopDocs, TheDoorsSyntaxTextIsTheOptionTables) {
  ASSERT_TRUE(fs::exists(program("HUEWARD"))) << "HUEWARD is not built";
  TempDir tmp;
  makeDoorDir(tmp / "door", {"HUEWARD"}, kConfig);
  Launch l;
  l.argv = {tmp / "door/HUEWARD", "/?"};
  l.err = Stream::pipe();
  Result r = run(l);
  ASSERT_EQ(r.code, 0) << r.error;
  const std::string syntax = r.output;
  const std::string guide = sourceFile("docs/sysop-guide.md");
  const std::string door_line = sectionOf(guide, "## The door command line");

  std::smatch m;
  ASSERT_TRUE(std::regex_search(syntax, m, std::regex("\n {2}(HUEWARD /U[^\n]*)\n"))) << syntax;
  const std::string command_line = m[1];
  EXPECT_NE(door_line.find("\n    " + command_line + "\n"), std::string::npos)
      << "the guide does not show the command line " << command_line;
  ASSERT_TRUE(
      std::regex_search(door_line, m, std::regex("says of these options that \"([^\"]+)\"")))
      << "the guide quotes nothing of the syntax text";
  EXPECT_NE(collapsed(syntax).find(collapsed(m[1])), std::string::npos)
      << "the syntax text does not say \"" << m[1] << "\"";

  const Table options = tableNamed(door_line, {"Option", "Meaning"});
  std::map<char, std::string> defaults;
  for (const auto& row : options.rows) {
    ASSERT_TRUE(row[0].starts_with("`/")) << row[0];
    defaults[row[0][2]] = options.cell(row, "Default");
  }
  const std::regex named("/([A-Z?])");
  for (std::sregex_iterator it(syntax.begin(), syntax.end(), named), end; it != end; ++it) {
    EXPECT_TRUE(defaults.count((*it)[1].str()[0]))
        << "the guide's option table has no row for " << it->str();
  }

  // "These options default to SYSOP, 255, ..., and 1440.", in the order of the command line.
  const std::string said = collapsed(syntax);
  ASSERT_TRUE(std::regex_search(said, m, std::regex("These options default to ([^.]*)\\.")));
  std::vector<std::string> values;
  std::string list = std::regex_replace(m[1].str(), std::regex(",? and "), ", ");
  for (size_t at = 0; at <= list.size();) {
    size_t comma = list.find(", ", at);
    values.push_back(list.substr(at, comma - at));
    if (comma == std::string::npos) break;
    at = comma + 2;
  }
  std::vector<char> letters;
  const std::regex placeholder("/([A-Z])%");
  for (std::sregex_iterator it(command_line.begin(), command_line.end(), placeholder), end;
       it != end; ++it) {
    letters.push_back((*it)[1].str()[0]);
  }
  ASSERT_EQ(letters.size(), values.size()) << said;
  ASSERT_TRUE(std::regex_search(syntax, m, std::regex("/I\\w* - [^\n]*\\(default (\\d+),")))
      << "the syntax text gives no default of /I";
  letters.push_back('I');
  values.push_back(m[1]);

  const std::string man = manPage("hueward.1");
  for (size_t i = 0; i < letters.size(); ++i) {
    const char letter = letters[i];
    EXPECT_EQ(defaults[letter], values[i]) << "the guide's default of /" << letter;
    std::smatch in_man;
    const std::string entry =
        std::string("\n {7}/") + letter + "\\w*\\s+[^\n]*?Default: ([^\\s.]+)\\.";
    if (std::regex_search(man, in_man, std::regex(entry))) {
      EXPECT_EQ(in_man[1], values[i]) << "hueward(1)'s default of /" << letter;
    } else {
      ADD_FAILURE() << "hueward(1) gives no default of /" << letter;
    }
  }
}

// The usage texts of HUELOAD, HUEPUSH and HUEDUMP are the lines the guide's tables quote.
TEST(SysopDocs, TheToolsUsageTextsAreTheGuides) {
  for (const char* p : {"HUELOAD", "HUEPUSH", "HUEDUMP"}) {
    ASSERT_TRUE(fs::exists(program(p))) << program(p) << " is not built";
  }
  const std::string guide = sourceFile("docs/sysop-guide.md");
  TempDir tmp;
  makeDoorDir(tmp / "door", {"HUELOAD"}, kConfig);
  auto usage = [&](const std::string& path, std::vector<std::string> args) {
    Launch l;
    l.argv = {path};
    l.argv.insert(l.argv.end(), args.begin(), args.end());
    l.err = Stream::pipe();
    l.unset_env = {"SLBBS"};
    Result r = run(l);
    EXPECT_EQ(r.code, 0) << path << ": " << r.output << r.error;
    return r;
  };
  auto quotedRow = [](const Table& table, const std::string& start) {
    for (const auto& row : table.rows) {
      if (row[0].starts_with(start)) return quotedIn(row[0]);
    }
    ADD_FAILURE() << "no row beginning " << start;
    return std::vector<std::string>{};
  };

  const Table hueload = tableNamed(sectionOf(guide, "### HUELOAD"), {"Message"});
  EXPECT_EQ(linesOf(usage(tmp / "door/HUELOAD", {"/?"}).error),
            quotedRow(hueload, "the syntax text ("));

  const Table tools = tableNamed(sectionOf(guide, "### HUEPUSH and HUEDUMP"), {"Message"});
  const std::vector<std::string> quoted = quotedRow(tools, "\"Usage:\"");
  ASSERT_EQ(quoted.size(), 4u) << "the row quotes the three lines and HUEDUMP's last";
  EXPECT_EQ(linesOf(usage(program("HUEPUSH"), {"/?"}).output),
            (std::vector<std::string>{quoted[0], quoted[1], quoted[2]}));
  EXPECT_EQ(linesOf(usage(program("HUEDUMP"), {"-h"}).output),
            (std::vector<std::string>{quoted[0], quoted[1], quoted[3]}));
  EXPECT_NE(manPage("huepush.1").find(quoted[2]), std::string::npos);
  EXPECT_NE(manPage("huedump.1").find(quoted[3]), std::string::npos);
}

// The options hueward-door's usage text lists are the rows of the guide's table of its options
// and entries of its manual page; the table's further rows (--help, -h, --) are options the
// launcher takes. The options hue-mkhost --help lists are the rows of hue-mkhost.md's table.
TEST(SysopDocs, TheOptionsOfTheLauncherAndOfHueMkhostAreTheDocuments) {
  for (const char* p : {"hueward-door", "hue-mkhost"}) {
    ASSERT_TRUE(fs::exists(program(p))) << program(p) << " is not built";
  }
  auto listed = [](const std::string& text) {
    std::set<std::string> options;
    const std::regex option("\n {2}(--[a-z0-9-]+)");
    for (std::sregex_iterator it(text.begin(), text.end(), option), end; it != end; ++it) {
      options.insert((*it)[1]);
    }
    return options;
  };
  // The first word of each code span of the table's first column.
  auto tableOptions = [](const Table& table) {
    std::set<std::string> options;
    const std::regex code("`(-[^` ]*)[^`]*`");
    for (const auto& row : table.rows) {
      for (std::sregex_iterator it(row[0].begin(), row[0].end(), code), end; it != end; ++it) {
        options.insert((*it)[1]);
      }
    }
    return options;
  };
  auto help = [](const char* name, const char* word) {
    Launch l;
    l.argv = {program(name), word};
    l.err = Stream::pipe();
    Result r = run(l);
    EXPECT_EQ(r.code, 0) << name << " " << word << ": " << r.error;
    return r.output;
  };

  const std::string usage = help("hueward-door", "--help");
  const std::set<std::string> launcher = listed(usage);
  // --idle's line names the door's own default.
  EXPECT_NE(usage.find("without a key (default " + std::to_string(common::kDefaultIdleMinutes) +
                       ", 0: never)\n"),
            std::string::npos)
      << usage;
  ASSERT_GE(launcher.size(), 5u) << usage;
  const std::string guide = sourceFile("docs/sysop-guide.md");
  const std::set<std::string> documented = tableOptions(
      tableNamed(sectionOf(guide, "### BBS packages that write a drop file: hueward-door"),
                 {"Option", "What it does"}));
  const std::string man = manPage("hueward-door.1");
  for (const std::string& option : launcher) {
    EXPECT_TRUE(documented.count(option)) << "the guide's table has no row for " << option;
    EXPECT_TRUE(std::regex_search(man, std::regex("\n {7}" + option + "\\b")))
        << "hueward-door(1) has no entry for " << option;
  }
  for (const std::string& option : documented) {
    if (launcher.count(option)) continue;
    if (option == "--") {
      Launch l;
      l.argv = {program("hueward-door"), "--", "--x/DOOR.SYS"};
      l.err = Stream::pipe();
      EXPECT_NE(run(l).error.find("cannot read the drop file --x/DOOR.SYS"), std::string::npos)
          << "-- does not end the options";
    } else {
      EXPECT_EQ(help("hueward-door", option.c_str()), usage) << option;
    }
  }

  const std::set<std::string> mkhost = listed(help("hue-mkhost", "--help"));
  ASSERT_FALSE(mkhost.empty());
  EXPECT_EQ(tableOptions(tableNamed(sourceFile("docs/hue-mkhost.md"), {"Option"})), mkhost);
}

// The sample drop files of dist/ against the guide's tables of their lines and the launcher's
// table of line numbers: a table has a row for every line of its sample, in order, quoting it;
// a row says what hueward-door reads there exactly where the launcher reads that line, in the
// launcher's words; and the command line the guide says hueward-door starts for a sample is
// the one the launcher makes of it.
TEST(SysopDocs, TheSampleDropFilesAreTheGuidesTablesAndTheLaunchersLines) {
  const std::string section =
      sectionOf(sourceFile("docs/sysop-guide.md"), "#### Sample drop files");
  const std::pair<const char*, launcher::DropFormat> samples[] = {
      {"DOOR.SYS", launcher::DropFormat::DoorSys},
      {"DOOR32.SYS", launcher::DropFormat::Door32Sys},
      {"DORINFO1.DEF", launcher::DropFormat::DorInfo},
      {"CHAIN.TXT", launcher::DropFormat::ChainTxt},
  };
  for (const auto& [name, format] : samples) {
    SCOPED_TRACE(name);
    const std::string text = sourceFile(std::string("dist/") + name);
    const std::vector<std::string> lines = linesOf(text);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\r'),
              std::count(text.begin(), text.end(), '\n'))
        << "every line ends in CR LF";
    const std::string column = std::string("`") + name + "`";
    const Table table = tableNamed(section, {"Line", column});
    ASSERT_EQ(table.rows.size(), lines.size()) << "the guide's table and the sample";
    for (size_t i = 0; i < lines.size(); ++i) {
      const std::vector<std::string>& row = table.rows[i];
      const int line = static_cast<int>(i) + 1;
      EXPECT_EQ(row[0], std::to_string(line));
      EXPECT_EQ(table.cell(row, column), "`" + lines[i] + "`") << "line " << line;
      const std::string read = launcher::lineRead(format, line);
      const std::string said = table.cell(row, "What `hueward-door` reads");
      if (read.empty()) {
        EXPECT_EQ(said, "\u2014") << "line " << line << " is not read";
      } else {
        EXPECT_TRUE(said.starts_with(read))
            << "line " << line << ": the launcher reads " << read << ", the guide says " << said;
      }
    }
    EXPECT_EQ(launcher::lineRead(format, static_cast<int>(lines.size()) + 1), "")
        << "the launcher reads a line after the sample's last";
    const launcher::DoorArgs args = launcher::doorArgsFromDropFile(format, text, false);
    ASSERT_TRUE(args.ok) << args.error;
    EXPECT_TRUE(args.ansi);
    std::string command = "`HUEWARD";
    for (const std::string& a : args.args) command += " " + a;
    EXPECT_NE(collapsed(section).find(command + "`"), std::string::npos)
        << "the guide does not say that hueward-door starts " << command << "`";
  }
}

// The settings of a systemd unit file, each "Key=value" line in order; comments, blank lines
// and section headers left out.
std::vector<std::pair<std::string, std::string>> unitSettings(const std::string& text) {
  std::vector<std::pair<std::string, std::string>> settings;
  for (const std::string& line : linesOf(text)) {
    if (line.empty() || line[0] == '#' || line[0] == '[') continue;
    size_t eq = line.find('=');
    if (eq != std::string::npos) settings.emplace_back(line.substr(0, eq), line.substr(eq + 1));
  }
  return settings;
}

std::string unitSetting(const std::string& text, const std::string& key) {
  for (const auto& [k, v] : unitSettings(text))
    if (k == key) return v;
  ADD_FAILURE() << "no " << key << "= in the unit";
  return {};
}

// The words of a systemd command line or environment line: split at blanks, a word in double
// quotes taken whole, "%%" a "%".
std::vector<std::string> unitWords(const std::string& line) {
  std::vector<std::string> found;
  const std::regex word("\"([^\"]*)\"|(\\S+)");
  for (std::sregex_iterator it(line.begin(), line.end(), word), end; it != end; ++it) {
    std::string w = (*it)[1].matched ? (*it)[1].str() : (*it)[2].str();
    for (size_t p = 0; (p = w.find("%%", p)) != std::string::npos; ++p) w.erase(p, 1);
    found.push_back(w);
  }
  return found;
}

// The telnet trial's systemd units as make install writes them into a door directory: the
// socket unit accepts each connection to port 2323 for its service template, and the
// service's command line, run with the service's environment under systemd-socket-activate
// --inetd -a as systemd would run it (its User= aside: the test runs as it is), as the guide
// quotes the units and gives the line, gives a telnet
// client on the connection the editor for GUEST on node 1, and ESC stores the colors in the
// CONFIG.SL2 of SLBBS (the test's BBS here), saves GUEST and closes the connection.
TEST(SysopDocs, TheTelnetTrialsSystemdUnitsWork) {
  for (const char* p : {"HUEWARD", "HUELOAD", "HUEDUMP", "HUEPUSH", "hueward-door", "hue-mkhost"}) {
    ASSERT_TRUE(fs::exists(program(p))) << program(p) << " is not built";
  }
  TempDir tmp;
  const std::string door = tmp / "door", host = tmp / "bbs";
  Result installed = runMake(
      {"-s", "install-files", "BIN=" + binDir(), "DOORDIR=" + door, "MANDIR=" + (tmp / "man")});
  ASSERT_EQ(installed.code, 0) << installed.output << installed.error;
  writeText(door + "/HUEWARD.CFG", kConfig);
  makeHost(host);

  const std::string socket_unit = readText(door + "/hueward-telnet.socket");
  EXPECT_EQ(unitSetting(socket_unit, "ListenStream"), "2323");
  EXPECT_EQ(unitSetting(socket_unit, "Accept"), "yes");
  const std::string service = readText(door + "/hueward-telnet@.service");
  EXPECT_EQ(unitSetting(service, "StandardInput"), "socket");
  EXPECT_EQ(unitSetting(service, "StandardOutput"), "socket");
  const std::vector<std::string> command = unitWords(unitSetting(service, "ExecStart"));
  ASSERT_FALSE(command.empty());
  EXPECT_EQ(command[0], door + "/HUEWARD");

  // systemd-socket-activate listening on `address`, running the service's command line with
  // its environment, SLBBS the BBS given.
  auto activation = [&](const std::string& address, const std::string& bbs) {
    std::vector<std::string> argv = {"systemd-socket-activate", "--inetd", "-a", "-l", address};
    bool slbbs = false;
    for (std::string assignment : unitWords(unitSetting(service, "Environment"))) {
      if (assignment.starts_with("SLBBS=")) {
        assignment = "SLBBS=" + bbs;
        slbbs = true;
      }
      argv.insert(argv.end(), {"-E", assignment});
    }
    EXPECT_TRUE(slbbs) << "the service gives the door no SLBBS";
    argv.insert(argv.end(), command.begin(), command.end());
    return argv;
  };

  // The guide: the lines it quotes of the two units are theirs, and its systemd-socket-activate
  // line is the service's command line for /srv/bbs/doors/hueward.
  const std::string guide = sourceFile("docs/sysop-guide.md");
  std::string shipped =
      sourceFile("dist/hueward-telnet.socket") + sourceFile("dist/hueward-telnet@.service");
  shipped = std::regex_replace(shipped, std::regex("@DOORDIR@"), "/srv/bbs/doors/hueward");
  shipped = std::regex_replace(shipped, std::regex("@DOORUSER@"), "bbs");
  const std::string trial = sectionOf(guide, "## Trying the door from a telnet client");
  const std::regex quoted_setting("\n    ([A-Z][a-z]+[A-Za-z]*=[^\n]*)");
  int quoted = 0;
  for (std::sregex_iterator it(trial.begin(), trial.end(), quoted_setting), end; it != end;
       ++it, ++quoted) {
    EXPECT_NE(shipped.find("\n" + (*it)[1].str() + "\n"), std::string::npos)
        << "the guide quotes \"" << (*it)[1] << "\", which the units do not have";
  }
  EXPECT_GE(quoted, 8);
  std::string guide_line;
  for (const std::string& w : activation("2323", "/srv/bbs")) guide_line += " " + w;
  std::string ours = guide_line;
  ours.replace(ours.find(door), door.size(), "/srv/bbs/doors/hueward");
  EXPECT_NE(trial.find("\n   " + ours + "\n"), std::string::npos)
      << "the guide does not give the line" << ours;

  const int port = freePort();
  Launch l;
  l.argv = activation("127.0.0.1:" + std::to_string(port), host);
  l.search_path = true;
  l.out = Stream::null();
  l.err = Stream::null();
  Process listening(l);

  SocketCaller::Options telnet_client;
  telnet_client.line = SocketCaller::Line::kTcp;
  telnet_client.connect_port = port;
  SocketCaller caller(telnet_client);
  ASSERT_TRUE(caller.start()) << "no listener on port " << port;
  ASSERT_TRUE(caller.runUntil([&] {
    return caller.screen().anywhere("Screen Colors Setup") && caller.screen().shows(25, "GUEST");
  })) << "no editor on the connection: "
      << caller.data();
  const std::vector<std::string>& commands = caller.commands();
  EXPECT_NE(std::find(commands.begin(), commands.end(), "\xff\xfb\x01"), commands.end())
      << "the door spoke no telnet (IAC WILL ECHO)";
  EXPECT_TRUE(caller.screen().shows(25, "Node 1 ")) << caller.screen().rowUtf8(25);
  caller.send("\x1b");
  EXPECT_TRUE(caller.runUntil([&] { return caller.closed(); }, 10'000))
      << "the connection stayed open after ESC";
  expectGuestSavedAndColorsStored(door, host);
  EXPECT_NE(readText(door + "/HUEWARD.LOG").find(" node 1 HUEWARD \"GUEST\" saved and handed off"),
            std::string::npos)
      << readText(door + "/HUEWARD.LOG");
}

// ---- Every message, where it goes and the exit code that comes with it ---------------------

// What a program sent to its terminal as lines of text: each cursor position starts a line,
// other control sequences are dropped.
std::vector<std::string> screenLines(const std::string& bytes) {
  std::string text = std::regex_replace(bytes, std::regex("\x1b\\[[0-9;?]*[Hf]"), "\n");
  text = std::regex_replace(text, std::regex("\x1b\\[[0-9;?]*[A-Za-z]"), "");
  std::vector<std::string> lines;
  std::string line;
  for (char c : text + "\n") {
    if (c == '\n' || c == '\r') {
      if (!trimmed(line).empty()) lines.push_back(trimmed(line));
      line.clear();
    } else {
      line += c;
    }
  }
  return lines;
}

std::string regexEscaped(const std::string& text) {
  return std::regex_replace(text, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)");
}

// A door directory with every program, HUEWARD.CFG and a HUEWARD.DAT holding BOB; a BBS; a
// place for drop files.
struct Stage {
  TempDir tmp;
  std::string door = tmp / "door";
  std::string host = tmp / "bbs";
  std::string drop = tmp / "drop";
  Stage() {
    makeDoorDir(door, {"HUEWARD", "HUELOAD", "HUEPUSH", "HUEDUMP", "hueward-door"}, kConfig);
    writeFile(door + "/HUEWARD.DAT",
              userFileBytes({{"BOB", {7, 15, 1, 11, 14, 10, 12, 13, 12, 3, 14}}}));
    fs::create_directories(drop);
  }
  std::string dat() const { return door + "/HUEWARD.DAT"; }
  // A Unix socket listening in the stage, closed with it: no caller.
  int listeningSocket() {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    struct sockaddr_un at {};
    at.sun_family = AF_UNIX;
    const std::string name = tmp / "listener";
    if (fd < 0 || name.size() >= sizeof at.sun_path) return -1;
    name.copy(at.sun_path, name.size());
    if (::bind(fd, reinterpret_cast<struct sockaddr*>(&at), sizeof at) != 0 || ::listen(fd, 1) != 0)
      return -1;
    sockets.push_back(fd);
    return fd;
  }
  ~Stage() {
    for (int fd : sockets) ::close(fd);
  }
  std::vector<int> sockets;
  // A drop file of `count` lines, each "1" unless given.
  std::string dropFile(const std::string& name, int count,
                       const std::map<int, std::string>& lines) {
    std::string text;
    for (int i = 1; i <= count; ++i) text += (lines.count(i) ? lines.at(i) : "1") + "\r\n";
    tmp.write("drop/" + name, text);
    return drop + "/" + name;
  }
};

const std::map<int, std::string> kDoorSys = {{10, "Bob Smith"}, {20, "GR"}, {21, "24"}};

// The programs in situations that give each of a good part of their messages. For each, the
// line that holds the message, with its variable parts put back into the guide's words, must be
// quoted in the first cell of a row of the program's table in the guide; the stream it came on
// and the exit code must be that row's.
TEST(SysopDocs, EveryMessageComesWhereAndWithTheExitCodeTheGuidesTablesSay) {
  for (const char* p : {"HUEWARD", "HUELOAD", "HUEPUSH", "HUEDUMP", "hueward-door", "hue-mkhost"}) {
    ASSERT_TRUE(fs::exists(program(p))) << program(p) << " is not built";
  }
  using Setup = std::function<void(Stage&, Launch&)>;
  using Words = std::vector<std::pair<std::string, std::string>>;  // (regex, the guide's word)
  struct Case {
    const char* what;
    // The program in the door directory (or a path beginning {drop} or {quotes}) and its words.
    std::vector<std::string> argv;
    std::string key;  // the start of the line that holds the message
    Setup setup = {};
    std::string input = {};
    Words words = {};
    bool dat_locked = false;  // another program holds HUEWARD.DAT for writing
  };
  struct Group {
    const char* table;  // the heading of the programs' table in the guide
    std::vector<Case> cases;
  };
  const Setup noConfig = [](Stage& s, Launch&) { fs::remove(s.door + "/HUEWARD.CFG"); };
  const Setup readOnlyDat = [](Stage& s, Launch&) { chmod(s.dat().c_str(), 0444); };
  const Setup failingShell = [](Stage&, Launch& l) { l.env["COMSPEC"] = "/bin/false"; };
  auto withHost = [](std::vector<std::string> options) -> Setup {
    return [options](Stage& s, Launch& l) {
      makeHost(s.host, options);
      l.env["SLBBS"] = s.host;
    };
  };
  auto drop = [](std::map<int, std::string> lines, int count,
                 std::string name = "DOOR.SYS") -> Setup {
    return [lines, count, name](Stage& s, Launch& l) {
      l.argv.push_back(s.dropFile(name, count, lines));
    };
  };
  const Setup nulBytes = [](Stage& s, Launch& l) {
    s.tmp.write("drop/DOOR.SYS", std::string(70'000, '\0'));
    l.argv.push_back(s.drop + "/DOOR.SYS");
  };
  const Setup alone = [](Stage& s, Launch& l) {
    fs::copy_file(program("hueward-door"), s.drop + "/hueward-door");
    l.argv.push_back(s.dropFile("DOOR.SYS", 21, kDoorSys));
  };
  const std::pair<std::string, std::string> path = {"\\{drop\\}/[^: ]*", "PATH"};
  const std::pair<std::string, std::string> field = {"line \\d+ \\([^)]*\\)", "line M (FIELD)"};
  const std::pair<std::string, std::string> commType = {"line \\d+ \\(the comm type\\)",
                                                        "line M (the comm type)"};
  const std::pair<std::string, std::string> handle = {"line \\d+ \\(the socket handle\\) is \\d+,",
                                                      "line M (the socket handle) is N,"};
  std::map<int, std::string> no_ansi = kDoorSys, control = kDoorSys, wordy = kDoorSys;
  no_ansi[20] = "NG";
  control[10] = std::string("Bo\x01") + "b";
  wordy[15] = "fifty";
  const Group groups[] = {
      {"### HUEWARD",
       {{"no HUEWARD.CFG", {"HUEWARD", "/UBOB"}, "Cannot open HUEWARD.CFG", noConfig},
        {"HUEWARD.DAT not writable", {"HUEWARD", "/UBOB"}, "Unable to open user", readOnlyDat},
        {"/X, HUEWARD.DAT not writable", {"HUEWARD", "/X"}, "Unable to open user", readOnlyDat},
        {"/X beside a name", {"HUEWARD", "/UBob", "/X"}, "/X was given"},
        {"/M twice",
         {"HUEWARD", "/UBob", "/M5000", "/M30"},
         "/M was given",
         {},
         "",
         {{"^/[A-Z] was", "/L was"}}},
        {"ESC, the hand-off failing",
         {"HUEWARD", "/UBOB"},
         "Your colors",
         failingShell,
         "\x1b",
         {{"code \\d+", "code N"}}}}},
      {"### HUELOAD",
       {{"no HUEWARD.CFG", {"HUELOAD", "BOB"}, "Cannot open HUEWARD.CFG", noConfig},
        {"no HUEWARD.DAT",
         {"HUELOAD", "BOB"},
         "Unable to open user",
         [](Stage& s, Launch&) { fs::remove(s.dat()); }},
        {"HUEWARD.DAT held", {"HUELOAD", "BOB"}, "User data file is locked", {}, "", {}, true},
        {"no arguments", {"HUELOAD"}, "Not enough"},
        {"/R", {"HUELOAD", "/R"}, "Resetting", withHost({})},
        {"a caller on file", {"HUELOAD", "BOB"}, "Updating", withHost({})},
        {"a hand-off line too long", {"{quotes}/HUELOAD", "/R"}, "Colors not stored"}}},
      {"### HUEPUSH and HUEDUMP",
       {{"no BBS", {"HUEPUSH", "{drop}"}, "Could not open"},
        {"no BBS", {"HUEDUMP", "{drop}"}, "Could not open"},
        {"layout version 100", {"HUEDUMP"}, "Version mismatch", withHost({"--version", "100"})},
        {"300 nodes", {"HUEPUSH"}, "Node count", withHost({"--node-count", "300"}), "1 2 3\n"},
        {"the current node beyond NODES.SL2",
         {"HUEDUMP"},
         "READ Error",
         withHost({"--node-count", "1", "--current-node", "5", "--delay-method", "3"}),
         "",
         {{"Error \\d+", "Error N"}, {"file .*", "file NAME"}}},
        {"a word for a number",
         {"HUEPUSH"},
         "Runtime error",
         withHost({}),
         "red\n",
         {{"error \\d+ at [0-9A-F]{4}:[0-9A-F]{4}", "error NNN at SSSS:OOOO"}}}}},
      {"### hueward-door",
       {{"no drop file", {"hueward-door"}, "hueward-door: no drop"},
        {"--idle x",
         {"hueward-door", "--idle", "x"},
         "hueward-door: --idle takes",
         drop(kDoorSys, 21),
         "",
         {{"not \"x\"", "not \"WORD\""}}},
        {"no such drop file",
         {"hueward-door", "{drop}/DOOR.SYS"},
         "hueward-door: cannot read",
         {},
         "",
         {{"\\{drop\\}/DOOR.SYS: .*", "PATH: REASON"}}},
        {"another name",
         {"hueward-door"},
         "hueward-door: cannot tell",
         drop(kDoorSys, 21, "a.txt"),
         "",
         {{"\\{drop\\}/a.txt from its name .*", "PATH from its name ..."}}},
        {"cut short",
         {"hueward-door"},
         "hueward-door: drop file",
         drop(kDoorSys, 5),
         "",
         {path, {"has \\d+ lines, and line \\d+ \\([^)]*\\)", "has N lines, and line M (FIELD)"}}},
        {"NUL bytes",
         {"hueward-door"},
         "hueward-door: drop file",
         nulBytes,
         "",
         {path, {"line \\d+ does", "line M does"}}},
        {"a control character",
         {"hueward-door"},
         "hueward-door: drop file",
         drop(control, 21),
         "",
         {path, field, {"\\(\\^.\\)", "(^X)"}}},
        {"a word for a level",
         {"hueward-door"},
         "hueward-door: drop file",
         drop(wordy, 21),
         "",
         {path, field, {"\"fifty\"", "\"TEXT\""}}},
        {"a serial port",
         {"hueward-door"},
         "hueward-door: drop file",
         drop({{1, "1"}}, 11, "DOOR32.SYS"),
         "",
         {path, commType, {"; set the door .*", "; ..."}}},
        {"comm type 7",
         {"hueward-door"},
         "hueward-door: drop file",
         drop({{1, "7"}}, 11, "DOOR32.SYS"),
         "",
         {path, commType, {"is \"7\"", "is \"TEXT\""}}},
        {"a listening socket",
         {"hueward-door"},
         "hueward-door: drop file",
         [](Stage& s, Launch& l) {
           l.argv.push_back(s.dropFile("DOOR32.SYS", 11, {{1, "2"}, {2, "5"}}));
           int fd = s.listeningSocket();
           ASSERT_GE(fd, 0);
           l.inherit.push_back({fd, 5});
         },
         "",
         {path, handle, {"N, a listening socket,", "N, KIND,"}}},
        {"a socket handle not open",
         {"hueward-door"},
         "hueward-door: drop file",
         drop({{1, "2"}, {2, "987"}}, 11, "DOOR32.SYS"),
         "",
         {path, handle}},
        {"no HUEWARD beside it",
         {"{drop}/hueward-door"},
         "hueward-door: cannot start",
         alone,
         "",
         {{"\\{drop\\}/HUEWARD: .*", "DIR/HUEWARD: REASON"}}},
        {"a caller without ANSI", {"hueward-door"}, "HUEWARD needs", drop(no_ansi, 21)}}},
  };

  // Runs one case and judges its message by the row of the table that quotes it.
  auto runCase = [](const char* heading, const Table& table, const Case& c) {
    SCOPED_TRACE(std::string(heading) + ": " + c.what);
    Stage s;
    std::optional<ForeignLock> holder;
    if (c.dat_locked) {
      holder.emplace(s.dat(), LockKind::kOpenFileDescription, LockMode::kWrite, 0, 0);
      ASSERT_TRUE(holder->held());
    }
    std::string quotes;
    if (c.argv[0].starts_with("{quotes}")) {
      // A door directory within the door's length whose name the hand-off line must quote
      // character by character ('\'' for each).
      const size_t room = common::kMaxProgramDirectory - 1 - s.tmp.path().size() - 1;
      ASSERT_GE(room, 16u) << "the temporary directory's path is too long for this case";
      quotes = s.tmp / std::string(room, '\'');
      makeDoorDir(quotes, {"HUELOAD"}, kConfig);
    }
    auto expand = [&](std::string text) {
      for (auto [name, value] :
           {std::pair<std::string, std::string>{"{drop}", s.drop}, {"{quotes}", quotes}}) {
        for (size_t at; (at = text.find(name)) != std::string::npos;)
          text.replace(at, name.size(), value);
      }
      return text;
    };
    Launch l;
    for (const std::string& a : c.argv) l.argv.push_back(expand(a));
    if (c.argv[0].find('{') == std::string::npos) l.argv[0] = s.door + "/" + c.argv[0];
    l.cwd = s.tmp.path();
    l.env = {{"LC_ALL", "C"}};
    l.unset_env = {"SLBBS", "COMSPEC", "LINES", "COLUMNS"};
    l.err = Stream::pipe();
    if (c.setup) c.setup(s, l);
    Result r = run(l, c.input, 30'000);

    // The line and the stream it came on.
    std::string line, stream;
    for (auto [name, lines] : {std::pair{std::string("standard output"), screenLines(r.output)},
                               std::pair{std::string("standard error"), linesOf(r.error)}}) {
      for (const std::string& candidate : lines) {
        if (line.empty() && candidate.starts_with(c.key)) {
          line = candidate;
          stream = name;
        }
      }
    }
    ASSERT_FALSE(line.empty()) << "no line begins \"" << c.key << "\"; exit " << r.code
                               << "\nout: " << r.output << "\nerr: " << r.error;
    std::string documented = line;
    if (documented.starts_with("hueward-door: ")) documented.erase(0, 14);
    for (const auto& [pattern, word] : c.words) {
      std::string p = pattern;
      for (size_t at; (at = p.find("\\{drop\\}")) != std::string::npos;)
        p.replace(at, 8, regexEscaped(s.drop));
      documented = std::regex_replace(documented, std::regex(p), word);
    }

    // The row that quotes it.
    const std::vector<std::string>* row = nullptr;
    for (const auto& candidate : table.rows) {
      if (candidate[0].find("\"" + documented + "\"") != std::string::npos) row = &candidate;
    }
    ASSERT_NE(row, nullptr) << "the guide's table " << heading << " does not quote \"" << documented
                            << "\"";
    const std::string& first = (*row)[0];

    std::string where = table.cell(*row, "Where");
    std::string expected_stream;
    if (table.has("Where")) {
      expected_stream = where.starts_with("standard error") ? "standard error" : "standard output";
    } else if (std::string(heading) == "### hueward-door") {
      expected_stream =
          first.find("standard output") != std::string::npos ? "standard output" : "standard error";
    } else {
      expected_stream = "standard output";  // "All their messages are lines on standard output."
    }
    EXPECT_EQ(stream, expected_stream) << line;

    std::optional<int> exit;
    if (table.has("Exit")) {
      const std::string cell = table.cell(*row, "Exit");
      std::smatch m;
      if (cell == "NNN" && std::regex_search(line, m, std::regex("error (\\d+)"))) {
        exit = std::stoi(m[1]);
      } else if (std::regex_match(cell, std::regex("\\d+"))) {
        exit = std::stoi(cell);
      }
      const std::regex per_program("(\\d+) \\(`(\\w+)`\\)");
      for (std::sregex_iterator it(cell.begin(), cell.end(), per_program), end; it != end; ++it) {
        if (c.argv[0] == (*it)[2]) exit = std::stoi((*it)[1]);
      }
    } else {
      exit = first.find("status 0") != std::string::npos ? 0 : 1;  // "..., exit status 1"
    }
    ASSERT_TRUE(exit.has_value()) << "the row gives no exit code for " << c.argv[0];
    EXPECT_EQ(r.code, *exit) << line;
  };
  const std::string guide = sourceFile("docs/sysop-guide.md");
  for (const Group& group : groups) {
    const Table table = tableNamed(sectionOf(guide, group.table), {"Message"});
    for (const Case& c : group.cases) runCase(group.table, table, c);
  }
  EXPECT_NE(collapsed(sectionOf(guide, "### hueward-door"))
                .find("Every failure is one line on standard error beginning with "
                      "`hueward-door:`, exit status 1"),
            std::string::npos);
}

// Every program's table of texts walked: each message, in every form the program gives it (with
// the causes it is given with), is quoted in the guide's table of that program's messages (a
// quotation may end in "..." after its beginning) and in its manual pages (whose placeholders
// are in lower case); each part of a message in a cell of that table; each ending of a run in
// the guide's list of endings of HUEWARD.LOG. The lines of advice the BBS tools print after
// "I/O Error Code = N", each quoted in the guide as a line of its own.
TEST(SysopDocs, TheMessageTextsOfTheSourcesStandInTheGuideAndTheManualPages) {
  using platform::DosError;
  using platform::TextCause;
  using platform::TextUse;
  struct Program {
    const char* table;  // the heading of the program's table of messages
    std::span<const platform::ProgramText> texts;
    std::vector<const char*> pages;
  };
  const Program programs[] = {
      {"### HUEWARD", door::kDoorTexts, {"hueward.1"}},
      {"### HUELOAD", loader::kLoaderTexts, {"hueload.1"}},
      {"### HUEPUSH and HUEDUMP",
       tools::kToolTexts,
       {}},  // their pages name the parts their own way
      {"### hueward-door", launcher::kLauncherTexts, {"hueward-door.1"}},
  };
  // A form of a text as the manual pages write it: its parts in lower case.
  auto manForm = [](std::string_view text) {
    std::string out;
    bool part = false;
    for (char c : text) {
      if (c == '{' || c == '}') {
        part = c == '{';
        continue;
      }
      out += part ? static_cast<char>(std::tolower(static_cast<unsigned char>(c))) : c;
    }
    return trimmed(out);
  };
  // The forms a message is given in, the text with its prefix, as (the guide's, the manual's).
  auto forms = [&](const platform::ProgramText& t) {
    std::vector<std::pair<std::string, std::string>> out;
    const std::string whole = std::string(t.prefix) + std::string(t.text);
    if (t.cause == TextCause::kNone || t.cause == TextCause::kOrOutOfResources) {
      out.push_back({platform::guideForm(whole), manForm(whole)});
    }
    if (t.cause == TextCause::kOrOutOfResources || t.cause == TextCause::kOutOfResources) {
      std::string with = platform::withCause(whole, DosError::kTooManyOpenFiles);
      out.push_back({platform::guideForm(with), ""});  // the pages name the cause in words
    }
    if (t.cause == TextCause::kAny) {
      std::string with =
          std::regex_replace(platform::withCause(whole, DosError::kReadFault),
                             std::regex(": read fault \\(code 30\\)"), ": {MEANING} (code {N})");
      out.push_back({platform::guideForm(with), manForm(with)});
    }
    return out;
  };
  // Whether a cell quotes the form, whole or by its beginning and "...".
  auto quotes = [](const std::string& cell, const std::string& form) {
    for (size_t at = cell.find('"'); at != std::string::npos; at = cell.find('"', at + 1)) {
      const std::string rest = cell.substr(at + 1);
      if (rest.starts_with(form + "\"")) return true;
      for (const char* ellipsis : {" ...\"", " \u2026\""}) {
        size_t end = rest.find(ellipsis);
        if (end != std::string::npos && end > 0 && end < rest.find('"') + 1 &&
            form.starts_with(rest.substr(0, end))) {
          return true;
        }
      }
    }
    return false;
  };
  // Whether a manual page gives the form, whole or by its beginning and "...".
  auto gives = [](const std::string& page, const std::string& form) {
    if (page.find(form) != std::string::npos) return true;
    for (size_t length = form.size(); length >= 16; --length) {
      if (page.find(trimmed(form.substr(0, length)) + " ...") != std::string::npos) return true;
    }
    return false;
  };
  const std::string guide = sourceFile("docs/sysop-guide.md");
  const std::string endings =
      collapsed(sectionOf(guide, "## HUEWARD.LOG: what happened on each node"));
  std::map<std::string, std::string> pages;
  for (const Program& program : programs) {
    SCOPED_TRACE(program.table);
    const Table table = tableNamed(sectionOf(guide, program.table), {"Message"});
    ASSERT_FALSE(program.texts.empty());
    for (const platform::ProgramText& t : program.texts) {
      if (t.use == TextUse::kLogEnding) {
        const std::string ending = platform::guideForm(t.text);
        EXPECT_NE(endings.find("\"" + ending + "\""), std::string::npos)
            << "the guide's list of endings of HUEWARD.LOG does not give \"" << ending << "\"";
        continue;
      }
      for (const auto& [form, man] : forms(t)) {
        bool quoted = false;
        for (const auto& row : table.rows) {
          if (t.use == TextUse::kMessage) {
            quoted = quoted || quotes(row[0], form);
          } else {
            for (const std::string& cell : row) quoted = quoted || quotes(cell, form);
          }
        }
        EXPECT_TRUE(quoted) << "the guide's table " << program.table << " does not quote \"" << form
                            << "\"";
        if (t.use != TextUse::kMessage || man.empty()) continue;
        for (const char* page : program.pages) {
          if (!pages.count(page)) pages[page] = collapsed(manPage(page));
          EXPECT_TRUE(gives(pages[page], man)) << page << " does not give " << man;
        }
      }
    }
  }

  int with_advice = 0;
  for (int code = 1; code <= 0xFFFF; ++code) {
    const auto advice = platform::errorCodeText(static_cast<uint16_t>(code)).advice;
    if (advice.empty()) continue;
    ++with_advice;
    EXPECT_NE(guide.find("\"I/O Error Code = " + std::to_string(code) + "\""), std::string::npos)
        << "the guide does not say what follows \"I/O Error Code = " << code << "\"";
    for (std::string_view text : advice) {
      EXPECT_NE(guide.find("\n    " + std::string(text) + "\n"), std::string::npos)
          << "the guide does not quote the line \"" << text << "\"";
    }
  }
  EXPECT_GT(with_advice, 0);
}

// The runs of a table, each ending its own way, with HUEWARD.LOG in the door directory: each
// leaves one line of the form the guide's sample lines have, and says how it ended in the
// words of the guide's list of endings.
TEST(SysopDocs, TheRunLogsLinesAreTheOnesTheGuideDescribes) {
  for (const char* p : {"HUEWARD", "HUELOAD", "HUEPUSH", "hue-mkhost", "hueward-door"}) {
    ASSERT_TRUE(fs::exists(program(p))) << program(p) << " is not built";
  }
  Stage s;
  makeHost(s.host);
  s.tmp.write("door/HUEWARD.LOG", "");
  struct Run {
    const char* program;
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    std::string input;
    bool read_only_dat = false;
    bool input_held = false;  // standard input stays open until the program has ended
  };
  const std::map<std::string, std::string> bbs = {{"SLBBS", s.host}};
  std::map<int, std::string> no_ansi_lines = kDoorSys;
  no_ansi_lines[20] = "NG";
  const std::string no_ansi = s.dropFile("DOOR.SYS", 21, no_ansi_lines);
  const Run runs[] = {
      {"HUEWARD", {"/?"}, {}, ""},
      {"HUEWARD", {"/UBOB", "/O1"}, {}, ""},                               // caller gone
      {"HUEWARD", {"/UBOB", "/O2"}, {{"COMSPEC", "/bin/false"}}, "\x1b"},  // hand-off failed
      {"HUEWARD", {"/UBOB", "/O3"}, bbs, "\x1b"},
      {"HUEWARD", {"/UBOB", "/O4", "/M0"}, {}, "", false, true},  // the time limit at once
      {"HUELOAD", {"BOB"}, bbs, ""},
      {"HUELOAD", {"NOBODY"}, bbs, ""},
      {"HUELOAD", {"/R"}, bbs, ""},
      {"HUELOAD", {"BOB"}, {}, ""},  // no BBS: HUEPUSH fails
      {"HUELOAD", {}, {}, ""},
      {"HUELOAD", {"/?"}, {}, ""},
      {"HUEWARD", {"/X"}, {}, ""},
      {"HUEWARD", {"/X"}, {}, "", true},
      {"HUEWARD", {"/UBOB"}, {}, "", true},
      {"HUEWARD", {"/UBOB", "/X"}, {}, ""},
      {"HUEWARD", {"/UBOB", "/M1", "/m2"}, {}, ""},
      {"hueward-door", {no_ansi}, {}, ""},
      {"hueward-door", {}, {}, ""},
  };
  for (const Run& run_ : runs) {
    chmod(s.dat().c_str(), run_.read_only_dat ? 0444 : 0644);
    Launch l;
    l.argv = {s.door + "/" + run_.program};
    l.argv.insert(l.argv.end(), run_.args.begin(), run_.args.end());
    l.cwd = s.tmp.path();
    l.env = run_.env;
    l.env["LC_ALL"] = "C";
    l.unset_env = {"LINES", "COLUMNS"};
    if (!run_.env.count("SLBBS")) l.unset_env.push_back("SLBBS");
    if (!run_.env.count("COMSPEC")) l.unset_env.push_back("COMSPEC");
    l.out = Stream::null();
    l.err = Stream::null();
    if (run_.input_held) {
      Process held(l);
      EXPECT_TRUE(held.waitFor(10'000)) << "the time limit did not end the door";
      held.wait();
    } else {
      run(l, run_.input, 30'000);
    }
  }

  const std::regex form(
      "\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d node (\\d+|-) (HUEWARD|HUELOAD|hueward-door) "
      "\"(?:[^\"\\\\]|\\\\.)*\" (.+) \\(\\d+ s\\)");
  const std::string guide = sourceFile("docs/sysop-guide.md");
  const std::string section = sectionOf(guide, "## HUEWARD.LOG: what happened on each node");
  const std::string prose = collapsed(section);
  auto quoted = [&](const std::string& text) {
    return prose.find("\"" + text + "\"") != std::string::npos;
  };
  auto documented = [&](const std::string& ending) {
    std::smatch m;
    if (quoted(ending) || quoted(std::regex_replace(ending, std::regex("code \\d+$"), "code N"))) {
      return true;
    }
    if (std::regex_match(ending, m, std::regex("(.*): hand-off failed with code \\d+"))) {
      return quoted(m[1].str() + " handed off") && quoted(": hand-off failed with code N");
    }
    if (std::regex_match(ending, m, std::regex("error, exit code \\d+: (.*)"))) {
      return quoted("error, exit code N: ") &&
             collapsed(guide).find("\"" + m[1].str() + "\"") != std::string::npos;
    }
    return false;
  };

  std::vector<std::string> lines = linesOf(readText(s.door + "/HUEWARD.LOG"));
  EXPECT_EQ(lines.size(), std::size(runs)) << readText(s.door + "/HUEWARD.LOG");
  for (const std::string& line : lines) {
    std::smatch m;
    if (!std::regex_match(line, m, form)) {
      ADD_FAILURE() << "a line of another form: " << line;
      continue;
    }
    EXPECT_TRUE(documented(m[3])) << "the guide does not give the ending \"" << m[3] << "\"";
  }
  int samples = 0;
  for (const std::string& line : linesOf(section)) {
    if (!line.starts_with("    2")) continue;
    ++samples;
    std::smatch m;
    std::string sample = line.substr(4);
    ASSERT_TRUE(std::regex_match(sample, m, form))
        << "a sample the programs do not write: " << sample;
    EXPECT_TRUE(documented(m[3])) << "a sample's ending the list does not give: " << m[3];
  }
  EXPECT_GT(samples, 0) << "the guide shows no line of the log";
}

}  // namespace
