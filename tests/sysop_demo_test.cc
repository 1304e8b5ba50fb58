// make demo's script driven on a pseudo-terminal of 80x25, its screen read back through
// libvterm: the editor appears, a few keys and ESC change the demo BBS's CONFIG.SL2, and a
// second run starts from the demo caller's saved colors.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "tests/pty_terminal.h"

namespace {
namespace fs = std::filesystem;
constexpr int kRows = 25;
constexpr int kCols = 80;

// A program on a pseudo-terminal with a terminal emulator on the other side.
class PtySession {
 public:
  void start(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env) {
    hue_test_support::PtyTerminal::Options o;
    o.program = argv[0];
    o.argv = argv;
    o.env = env;
    o.search_path = true;
    ASSERT_TRUE(term_.start(o));
  }
  void send(const std::string& bytes) { ASSERT_TRUE(term_.send(bytes)); }

  // Reads what the program writes until the predicate holds on the screen or the time is up
  // (the limit only keeps a broken run from hanging the suite).
  bool waitFor(const std::function<bool()>& done, std::chrono::seconds limit) {
    return term_.pumpUntil(done, static_cast<int>(limit.count() * 1000));
  }
  // Reads until the program closes the terminal, then returns its exit status.
  int finish(std::chrono::seconds limit) {
    int status = term_.finish(static_cast<int>(limit.count() * 1000));
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  bool screenHas(const std::string& text) const {
    for (int r = 0; r < kRows; ++r) {
      if (term_.asciiRow(r, ' ').find(text) != std::string::npos) return true;
    }
    return false;
  }
  const std::string& output() const { return term_.output(); }

 private:
  hue_test_support::PtyTerminal term_{kRows, kCols};
};

std::vector<int> hostColors(const fs::path& config) {
  std::ifstream in(config, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<int> colors;
  if (bytes.size() != 6858) return colors;
  for (int i = 0; i < 11; ++i) colors.push_back(static_cast<unsigned char>(bytes[2147 + i]));
  return colors;
}

class DemoOnATerminal : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* bin = std::getenv("HUE_BIN");
    // The source tree from HUE_SOURCE, else the one this test was built from.
    const char* source = std::getenv("HUE_SOURCE");
    if (source == nullptr) source = HUE_SOURCE_DIR;
    ASSERT_TRUE(bin != nullptr) << "HUE_BIN must be set";
    bin_ = bin;
    source_ = source;
    for (const char* p : {"HUEWARD", "HUEPUSH", "HUEDUMP", "hue-mkhost"}) {
      if (!fs::exists(bin_ / p)) GTEST_SKIP() << (bin_ / p).string() << " is not built yet";
    }
    std::random_device rd;
    demo_ = fs::temp_directory_path() / ("hue-demo-" + std::to_string(rd()));
  }
  void TearDown() override {
    std::error_code ec;
    if (!demo_.empty()) fs::remove_all(demo_, ec);
  }

  // One visit: waits for the editor, sends the keys, then ESC; returns the exit status.
  int visit(const std::string& keys, std::string* output = nullptr) {
    PtySession pty;
    pty.start({"sh", (source_ / "demo" / "run-demo.sh").string(), bin_.string(), demo_.string()},
              {{"LC_ALL", "C.UTF-8"}, {"TERM", "xterm"}});
    bool ready = pty.waitFor([&] { return pty.screenHas("Press Return to start the door."); },
                             std::chrono::seconds(30));
    EXPECT_TRUE(ready) << "no prompt; the terminal got:\n" << pty.output();
    if (!ready) return -1;
    pty.send("\r");
    bool editor =
        pty.waitFor([&] { return pty.screenHas("Screen Colors Setup"); }, std::chrono::seconds(30));
    EXPECT_TRUE(editor) << "the editor did not appear; the terminal got:\n" << pty.output();
    if (!editor) return -1;
    pty.send(keys);
    pty.send("\x1b");
    int status = pty.finish(std::chrono::seconds(30));
    if (output != nullptr) *output = pty.output();
    return status;
  }

  fs::path bin_, source_, demo_;
};

TEST_F(DemoOnATerminal, KeysReachTheDemoBbsAndASecondVisitStartsFromThem) {
  const std::vector<int> defaults = {7, 15, 1, 11, 14, 10, 12, 13, 12, 3, 14};
  std::string output;

  // W makes Normal Text white; Down and Y make Inverse Text yellow; Down twice and R take
  // Command from light cyan (11) to light red.
  ASSERT_EQ(visit("W\x1b[BY\x1b[B\x1b[BR", &output), 0) << output;
  std::vector<int> first = defaults;
  first[0] = 15;
  first[1] = 14;
  first[3] = 12;
  EXPECT_EQ(hostColors(demo_ / "host" / "CONFIG.SL2"), first);
  EXPECT_NE(output.find("after:  15 14 1 12 14 10 12 13 12 3 14"), std::string::npos) << output;
  EXPECT_NE(output.find("Normal Text"), std::string::npos) << output;

  // Right on Normal Text: from the saved white (15) it wraps to black (0); a visit that started
  // from the defaults would give dark gray (8).
  ASSERT_EQ(visit("\x1b[C"), 0);
  std::vector<int> second = first;
  second[0] = 0;
  EXPECT_EQ(hostColors(demo_ / "host" / "CONFIG.SL2"), second);
}

}  // namespace
