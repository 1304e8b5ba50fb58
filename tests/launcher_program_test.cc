// hueward-door started the way a BBS hands a native door its caller's socket: DOOR32.SYS with
// comm type 2 names an inherited socket handle, the BBS's own standard streams lead elsewhere.
// The real HUEWARD must draw its editor on the socket, take the caller's keys from it, and on
// ESC store the colors (HUEWARD.DAT and, through the real HUEPUSH, CONFIG.SL2).

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/host_files.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/terminal_screen.h"
#include "tests/support/user_files.h"

namespace {

using namespace hue_test_support;
namespace fs = std::filesystem;

constexpr int kHandle = 5;  // the socket's number in the launcher, as DOOR32.SYS line 2 says

class LauncherOnASocket : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"hueward-door", "HUEWARD", "HUEPUSH", "hue-mkhost"}) {
      ASSERT_TRUE(fs::exists(program(name))) << program(name) << " is not built";
    }
    makeDoorDir(door_, {"hueward-door", "HUEWARD", "HUEPUSH"},
                "Socket BBS\n\n\n7 15 1 11 14 10 12 13 12 3 14\n");
    fs::create_directories(node_);
    Launch reset;
    reset.argv = {door_ + "/HUEWARD", "/X"};
    ASSERT_EQ(run(reset).code, 0);
    makeHost(host_, {"--colors", "7 15 1 11 14 10 12 13 12 3 14"});
    writeDropFile("1");
  }

  // DOOR32.SYS with comm type 2, the socket under kHandle, and the given emulation (line 10).
  void writeDropFile(const std::string& emulation) {
    writeText(node_ + "/DOOR32.SYS", "2\r\n" + std::to_string(kHandle) +
                                         "\r\n38400\r\nSome BBS 1.0\r\n17\r\nNight Owl\r\n"
                                         "Hooter\r\n110\r\n45\r\n" +
                                         emulation + "\r\n3\r\n");
  }

  // Starts the launcher with the socket's other end under kHandle, standard input from
  // /dev/null and standard output and error into files; returns the caller's end.
  int start(bool stdout_closed = false) {
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return -1;
    Launch l;
    l.argv = {door_ + "/hueward-door", "--utf8", node_ + "/DOOR32.SYS"};
    // The BBS's handle is inherited; its standard streams are not the caller's.
    l.inherit = {{ends[1], kHandle}};
    l.in = Stream::null();
    l.out = stdout_closed ? Stream::closed() : Stream::file(stdout_);
    // A file opened for standard error would land on the closed descriptor 1; a pipe does not.
    l.err = stdout_closed ? Stream::pipe() : Stream::file(stderr_);
    l.cwd = node_;
    l.unset_env = {"COMSPEC"};  // the hand-off goes through /bin/sh
    l.env = {{"SLBBS", host_},
             {"LINES", "25"},  // the size is known: the door asks nothing
             {"COLUMNS", "80"}};
    launcher_ = std::make_unique<Process>(l);
    ::close(ends[1]);
    return ends[0];
  }

  // Reads the caller's end into the emulator until done() holds or the socket closes; the
  // time limit only guards against a hung door.
  bool readUntil(int fd, const std::function<bool()>& done) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    char buffer[4096];
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n <= 0) return done();
      view_.feed(std::string(buffer, static_cast<size_t>(n)));
    }
    return true;
  }
  bool rowShows(int row, const std::string& text) const {
    return view_.rowText(row, '#').find(text) != std::string::npos;
  }

  TempDir tmp_;
  std::string door_ = tmp_ / "doors", node_ = tmp_ / "node1", host_ = tmp_ / "bbs";
  std::string stdout_ = tmp_ / "stdout.txt", stderr_ = tmp_ / "stderr.txt";
  std::unique_ptr<Process> launcher_;
  TerminalScreen view_{25};
};

TEST_F(LauncherOnASocket, TheEditorIsOnTheSocketAndEscStoresTheColors) {
  int caller = start();
  ASSERT_GE(caller, 0);
  bool editor = readUntil(
      caller, [&] { return rowShows(7, "Screen Colors Setup") && rowShows(25, "NIGHT OWL"); });
  ASSERT_TRUE(editor) << "no editor on the socket; the launcher said: " << readText(stderr_);
  EXPECT_TRUE(rowShows(9, "Lt Gray")) << view_.rowText(9, '#');

  // W makes Normal Text white; the screen follows on the socket.
  ASSERT_EQ(::write(caller, "W", 1), 1);
  ASSERT_TRUE(readUntil(caller, [&] { return rowShows(9, "White"); })) << view_.rowText(9, '#');
  ASSERT_EQ(::write(caller, "\x1b", 1), 1);
  readUntil(caller, [] { return false; });  // to the end: the door closes the socket
  ::close(caller);
  EXPECT_EQ(launcher_->wait(), 0) << readText(stderr_);

  // HUEWARD.DAT: one record, NIGHT OWL with Normal Text white.
  EXPECT_EQ(readFile(door_ + "/HUEWARD.DAT"),
            userFileBytes({{"NIGHT OWL", {15, 15, 1, 11, 14, 10, 12, 13, 12, 3, 14}}}));
  // CONFIG.SL2 through the hand-off to HUEPUSH.
  std::vector<uint8_t> config = readFile(host_ + "/CONFIG.SL2");
  ASSERT_EQ(config.size(), kHostConfigBytes);
  EXPECT_EQ(hostColors(config), (HostColors{15, 15, 1, 11, 14, 10, 12, 13, 12, 3, 14}));
  // Nothing went to the BBS's own standard output.
  EXPECT_EQ(readText(stdout_), "");
}

// A caller whose terminal has no ANSI (emulation 0, plain ASCII) is told so on the socket, and
// nothing else happens: no door, no colors stored. Also when the BBS started the launcher with
// its standard output closed: the socket takes its place.
TEST_F(LauncherOnASocket, ACallerWithoutAnsiIsToldOnTheSocket) {
  writeDropFile("0");
  const std::vector<uint8_t> user_file = readFile(door_ + "/HUEWARD.DAT");
  const std::vector<uint8_t> config = readFile(host_ + "/CONFIG.SL2");
  for (bool stdout_closed : {false, true}) {
    writeText(stdout_, "");
    int caller = start(stdout_closed);
    ASSERT_GE(caller, 0);
    std::string said;
    char buffer[256];
    for (;;) {
      pollfd p{caller, POLLIN, 0};
      ASSERT_GT(::poll(&p, 1, 10'000), 0) << "the socket stays open";
      ssize_t n = ::read(caller, buffer, sizeof buffer);
      if (n <= 0) break;
      said.append(buffer, static_cast<size_t>(n));
    }
    ::close(caller);
    EXPECT_EQ(launcher_->wait(), 0);
    const std::string error = stdout_closed ? launcher_->error() : readText(stderr_);
    EXPECT_EQ(said, "HUEWARD needs an ANSI terminal. Your colors are unchanged.\r\n")
        << "standard output closed: " << stdout_closed << "; the launcher said: " << error;
    EXPECT_EQ(error, "");
    EXPECT_EQ(readText(stdout_), "");
  }
  EXPECT_EQ(readFile(door_ + "/HUEWARD.DAT"), user_file);
  EXPECT_EQ(readFile(host_ + "/CONFIG.SL2"), config);
}

}  // namespace
