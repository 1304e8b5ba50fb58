// The whole road of a caller's colors: HUEWARD in a door directory, ESC on its input, the
// hand-off line through /bin/sh to the HUEPUSH beside it, and the host's CONFIG.SL2 holding the
// caller's eleven colors with every other byte unchanged; HUEDUMP then prints them.

#include <gtest/gtest.h>
#include <poll.h>

#include <filesystem>

#include "tests/child_process.h"

namespace {

using namespace hue_test_support;
using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

constexpr size_t kColors = 2147;

// Reads the child's output until it ends; false when nothing more came for a long while (a
// guard against a hung door, not a measure of speed).
bool drain(int fd, std::string& out) {
  char buffer[4096];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    int ready = poll(&p, 1, 60'000);
    if (ready <= 0) return false;
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return true;
    out.append(buffer, static_cast<size_t>(n));
  }
}

class Road : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(program("HUEWARD"))) {
      GTEST_SKIP() << "build/bin/HUEWARD is not built in this tree; the road from the door's "
                      "ESC to CONFIG.SL2 needs it";
    }
    // A door directory holds copies of the programs (their own path names the directory).
    fs::create_directories(door);
    for (const char* name : {"HUEWARD", "HUEPUSH"}) {
      fs::copy_file(program(name), door + "/" + name, fs::copy_options::overwrite_existing);
    }
    writeBytes(door + "/HUEWARD.CFG", text("Road test colors\n\n\n1 2 3 4 5 6 7 8 9 10 11\n"));
    Spawn reset;
    reset.argv = {door + "/HUEWARD", "/X"};
    reset.cwd = tmp.path();
    ASSERT_EQ(run(reset).code, 0);
    ASSERT_TRUE(fs::exists(door + "/HUEWARD.DAT"));

    makeHost(host, {"--seed", "21", "--node-count", "2"});
    original = readBytes(host + "/CONFIG.SL2");
  }

  static Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

  // HUEWARD for a first-time caller; ESC is the only key.
  void runDoorWithEsc(Spawn s) {
    s.argv = {door + "/HUEWARD", "/Uroad_caller", "/A10", "/F10", "/O1", "/T60", "/M60"};
    s.unset_env.push_back("COMSPEC");  // the hand-off goes through /bin/sh
    s.env["TERM"] = "xterm";
    int in[2], out[2];
    ASSERT_EQ(pipe(in), 0);
    ASSERT_EQ(pipe(out), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      dup2(out[1], 2);
      close(in[0]), close(in[1]), close(out[0]), close(out[1]);
      for (const auto& name : s.unset_env) unsetenv(name.c_str());
      for (const auto& [k, v] : s.env) setenv(k.c_str(), v.c_str(), 1);
      if (chdir(s.cwd.c_str()) != 0) _exit(126);
      std::vector<char*> args;
      for (auto& a : s.argv) args.push_back(a.data());
      args.push_back(nullptr);
      execv(args[0], args.data());
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    ASSERT_EQ(write(in[1], "\x1b", 1), 1);  // the input stays open: ESC is a key, not an end
    std::string screen;
    bool ended = drain(out[0], screen);
    if (!ended) kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    close(in[1]);
    close(out[0]);
    ASSERT_TRUE(ended) << "HUEWARD did not end after ESC";
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }

  void expectCallersColors() {
    Bytes after = readBytes(host + "/CONFIG.SL2");
    Bytes expected = original;
    for (int i = 0; i < 11; ++i) expected[kColors + i] = static_cast<uint8_t>(i + 1);
    EXPECT_EQ(after, expected);
    Spawn dump;
    dump.argv = {program("HUEDUMP"), host};
    Result r = run(dump);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.output, "1 2 3 4 5 6 7 8 9 10 11\r\n");
    // The caller's record was saved after the hand-off: the count, then one record of the
    // name, its zero byte and the colors.
    Bytes dat = readBytes(door + "/HUEWARD.DAT");
    ASSERT_EQ(dat.size(), 2u + 52u);
    EXPECT_EQ(dat[0] | dat[1] << 8, 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&dat[2])), "ROAD CALLER");
    EXPECT_EQ(Bytes(dat.begin() + 2 + 41, dat.end()), Bytes({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
  }

  TempDir tmp;
  std::string door = tmp / "door";
  std::string host = tmp / "bbs";
  Bytes original;
};

TEST_F(Road, EscPushesTheCallersColorsIntoTheHostFoundInTheCurrentDirectory) {
  Spawn s;
  s.cwd = host;
  s.unset_env = {"SLBBS"};
  runDoorWithEsc(s);
  expectCallersColors();
}

TEST_F(Road, EscPushesTheCallersColorsIntoTheHostNamedBySlbbs) {
  Spawn s;
  s.cwd = tmp.path();
  s.env = {{"SLBBS", host}};
  runDoorWithEsc(s);
  expectCallersColors();
}

}  // namespace
