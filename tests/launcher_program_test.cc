// hueward-door started the way a BBS hands a native door its caller's socket: DOOR32.SYS with
// comm type 2 names an inherited socket handle, the BBS's own standard streams lead elsewhere.
// The real HUEWARD must draw its editor on the socket, take the caller's keys from it, and on
// ESC store the colors (HUEWARD.DAT and, through the real HUEPUSH, CONFIG.SL2).

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/vterm_view.h"
#include "tests/child_process.h"

namespace {

using namespace hue_test_support;
namespace fs = std::filesystem;
using platform::testing::VtermView;

constexpr int kHandle = 5;  // the socket's number in the launcher, as DOOR32.SYS line 2 says

std::string rowText(const VtermView& view, int row) {
  std::string out;
  for (int col = 1; col <= 80; ++col) {
    uint32_t ch = view.cell(col, row).chars[0];
    out.push_back(ch == 0 ? ' ' : (ch >= 32 && ch < 127) ? static_cast<char>(ch) : '#');
  }
  return out;
}

std::string fileText(const std::string& path) {
  std::vector<uint8_t> bytes = readBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

class LauncherOnASocket : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"hueward-door", "HUEWARD", "HUEPUSH", "hue-mkhost"}) {
      if (!fs::exists(program(name))) GTEST_SKIP() << program(name) << " is not built";
    }
    fs::create_directories(door_);
    fs::create_directories(node_);
    for (const char* name : {"hueward-door", "HUEWARD", "HUEPUSH"}) {
      fs::copy_file(program(name), door_ + "/" + name);
    }
    std::string cfg = "Socket BBS\n\n\n7 15 1 11 14 10 12 13 12 3 14\n";
    writeBytes(door_ + "/HUEWARD.CFG", std::vector<uint8_t>(cfg.begin(), cfg.end()));
    Spawn reset;
    reset.argv = {door_ + "/HUEWARD", "/X"};
    ASSERT_EQ(run(reset).code, 0);
    makeHost(host_, {"--colors", "7 15 1 11 14 10 12 13 12 3 14"});
    std::string drop =
        "2\r\n" + std::to_string(kHandle) +
        "\r\n38400\r\nSome BBS 1.0\r\n17\r\nNight Owl\r\nHooter\r\n110\r\n45\r\n1\r\n3\r\n";
    writeBytes(node_ + "/DOOR32.SYS", std::vector<uint8_t>(drop.begin(), drop.end()));
  }

  // Starts the launcher with the socket's other end under kHandle, standard input from
  // /dev/null and standard output and error into files; returns the caller's end.
  int start() {
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return -1;
    pid_ = ::fork();
    if (pid_ == 0) {
      // The BBS's handle is inherited (close-on-exec cleared also when dup2 had nothing to
      // do); its standard streams are not the caller's.
      if (::dup2(ends[1], kHandle) < 0 || ::fcntl(kHandle, F_SETFD, 0) != 0) ::_exit(126);
      int null = ::open("/dev/null", O_RDONLY);
      int out = ::open(stdout_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      int err = ::open(stderr_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (null < 0 || out < 0 || err < 0) ::_exit(126);
      ::dup2(null, 0);
      ::dup2(out, 1);
      ::dup2(err, 2);
      if (::chdir(node_.c_str()) != 0) ::_exit(126);
      ::unsetenv("COMSPEC");  // the hand-off goes through /bin/sh
      ::setenv("SLBBS", host_.c_str(), 1);
      ::setenv("LINES", "25", 1);  // the size is known: the door asks nothing
      ::setenv("COLUMNS", "80", 1);
      std::string launcher = door_ + "/hueward-door";
      std::string drop = node_ + "/DOOR32.SYS";
      std::vector<char*> argv = {launcher.data(), const_cast<char*>("--utf8"), drop.data(),
                                 nullptr};
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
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

  int wait() {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  void TearDown() override {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  TempDir tmp_;
  std::string door_ = tmp_ / "doors", node_ = tmp_ / "node1", host_ = tmp_ / "bbs";
  std::string stdout_ = tmp_ / "stdout.txt", stderr_ = tmp_ / "stderr.txt";
  pid_t pid_ = -1;
  VtermView view_{25};
};

TEST_F(LauncherOnASocket, TheEditorIsOnTheSocketAndEscStoresTheColors) {
  int caller = start();
  ASSERT_GE(caller, 0);
  bool editor = readUntil(caller, [&] {
    return rowText(view_, 7).find("Screen Colors Setup") != std::string::npos &&
           rowText(view_, 25).find("NIGHT OWL") != std::string::npos;
  });
  ASSERT_TRUE(editor) << "no editor on the socket; the launcher said: " << fileText(stderr_);
  EXPECT_NE(rowText(view_, 9).find("Lt Gray"), std::string::npos) << rowText(view_, 9);

  // W makes Normal Text white; the screen follows on the socket.
  ASSERT_EQ(::write(caller, "W", 1), 1);
  ASSERT_TRUE(readUntil(caller, [&] {
    return rowText(view_, 9).find("White") != std::string::npos;
  })) << rowText(view_, 9);
  ASSERT_EQ(::write(caller, "\x1b", 1), 1);
  readUntil(caller, [] { return false; });  // to the end: the door closes the socket
  ::close(caller);
  EXPECT_EQ(wait(), 0) << fileText(stderr_);

  // HUEWARD.DAT: one record, NIGHT OWL with Normal Text white.
  std::vector<uint8_t> dat = readBytes(door_ + "/HUEWARD.DAT");
  ASSERT_EQ(dat.size(), 2u + 52u);
  EXPECT_EQ(dat[0] | dat[1] << 8, 1);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&dat[2])), "NIGHT OWL");
  EXPECT_EQ(dat[2 + 41], 15);
  // CONFIG.SL2 through the hand-off to HUEPUSH.
  std::vector<uint8_t> config = readBytes(host_ + "/CONFIG.SL2");
  ASSERT_EQ(config.size(), 6858u);
  EXPECT_EQ(std::vector<uint8_t>(config.begin() + 2147, config.begin() + 2158),
            (std::vector<uint8_t>{15, 15, 1, 11, 14, 10, 12, 13, 12, 3, 14}));
  // Nothing went to the BBS's own standard output.
  EXPECT_EQ(fileText(stdout_), "");
}

}  // namespace
