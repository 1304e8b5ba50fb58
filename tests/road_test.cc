// The whole road of a caller's colors: HUEWARD in a door directory, ESC on its input, the
// hand-off line through /bin/sh to the HUEPUSH beside it, and the host's CONFIG.SL2 holding the
// caller's eleven colors with every other byte unchanged; HUEDUMP then prints them.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "tests/support/host_files.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/user_files.h"

namespace {

using namespace hue_test_support;
using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

class Road : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(program("HUEWARD"))) << "HUEWARD is not built";
    // A door directory holds copies of the programs (their own path names the directory).
    makeDoorDir(door, {"HUEWARD", "HUEPUSH"}, "Road test colors\n\n\n1 2 3 4 5 6 7 8 9 10 11\n");
    Launch reset;
    reset.argv = {door + "/HUEWARD", "/X"};
    reset.cwd = tmp.path();
    ASSERT_EQ(run(reset).code, 0);
    ASSERT_TRUE(fs::exists(door + "/HUEWARD.DAT"));

    makeHost(host, {"--seed", "21", "--node-count", "2"});
    original = readFile(host + "/CONFIG.SL2");
  }

  // HUEWARD for a first-time caller; ESC is the only key.
  void runDoorWithEsc(Launch l) {
    l.argv = {door + "/HUEWARD", "/Uroad_caller", "/A10", "/F10", "/O1", "/T60", "/M60"};
    l.unset_env.push_back("COMSPEC");  // the hand-off goes through /bin/sh
    l.env["TERM"] = "xterm";
    Process door_run(l);
    ASSERT_TRUE(door_run.write("\x1b"));  // the input stays open: ESC is a key, not an end
    // The output to its end; a guard against a hung door, not a measure of speed.
    bool ended = false;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::string screen;
    while (!ended && std::chrono::steady_clock::now() < deadline) {
      ended = !door_run.readSome(screen, 1000);
    }
    int code = door_run.wait();
    ASSERT_TRUE(ended) << "HUEWARD did not end after ESC";
    EXPECT_EQ(code, 0);
  }

  void expectCallersColors() {
    const HostColors callers = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    EXPECT_EQ(readFile(host + "/CONFIG.SL2"), withHostColors(original, callers));
    Launch dump;
    dump.argv = {program("HUEDUMP"), host};
    Result r = run(dump);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.output, "1 2 3 4 5 6 7 8 9 10 11\r\n");
    // The caller's record was saved after the hand-off: the count, then one record of the
    // name, its zero byte and the colors.
    EXPECT_EQ(readFile(door + "/HUEWARD.DAT"),
              userFileBytes({{"ROAD CALLER", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}}}));
  }

  TempDir tmp;
  std::string door = tmp / "door";
  std::string host = tmp / "bbs";
  Bytes original;
};

TEST_F(Road, EscPushesTheCallersColorsIntoTheHostFoundInTheCurrentDirectory) {
  Launch l;
  l.cwd = host;
  l.unset_env = {"SLBBS"};
  runDoorWithEsc(l);
  expectCallersColors();
}

TEST_F(Road, EscPushesTheCallersColorsIntoTheHostNamedBySlbbs) {
  Launch l;
  l.cwd = tmp.path();
  l.env = {{"SLBBS", host}};
  runDoorWithEsc(l);
  expectCallersColors();
}

}  // namespace
