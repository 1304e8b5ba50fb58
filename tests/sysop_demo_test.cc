// make demo's script driven on a pseudo-terminal of 80x25, its screen read back through
// libvterm: the door starts as a BBS starts it, through hueward-door and the DOOR.SYS the
// script writes for node 1 (the package's sample), the editor appears, a few keys and ESC
// change the demo BBS's CONFIG.SL2, and a second run starts from the demo caller's saved
// colors.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/golden.h"
#include "tests/support/host_files.h"
#include "tests/support/pty_program.h"
#include "tests/support/temp_dir.h"

namespace {
namespace fs = std::filesystem;
using namespace hue_test_support;

// The eleven colors of a CONFIG.SL2; none when it is not of the record's size.
std::vector<int> hostColorsOf(const fs::path& config) {
  std::vector<uint8_t> bytes = readFile(config.string());
  if (bytes.size() != kHostConfigBytes) return {};
  HostColors colors = hostColors(bytes);
  return std::vector<int>(colors.begin(), colors.end());
}

// The text without its SGR sequences.
std::string withoutSgr(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text.compare(i, 2, "\x1b[") == 0) {
      size_t end = text.find('m', i);
      if (end != std::string::npos && text.find_first_not_of("0123456789;", i + 2) == end) {
        i = end;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

std::string trim(const std::string& s) {
  size_t first = s.find_first_not_of(' '), last = s.find_last_not_of(' ');
  return first == std::string::npos ? "" : s.substr(first, last - first + 1);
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
      ASSERT_TRUE(fs::exists(bin_ / p)) << (bin_ / p).string() << " is not built";
    }
    demo_ = fs::path(tmp_.path()) / "demo";
  }

  // One visit: waits for the editor, sends the keys, then ESC; returns the exit status. The
  // status line the editor showed goes to *status_line.
  int visit(const std::string& keys, std::string* output = nullptr,
            std::string* status_line = nullptr) {
    Launch l;
    l.argv = {"sh", (source_ / "demo" / "run-demo.sh").string(), bin_.string(), demo_.string()};
    l.search_path = true;
    l.env = {{"LC_ALL", "C.UTF-8"}, {"TERM", "xterm"}};
    PtyProgram pty(l);
    // The limits only keep a broken run from hanging the suite.
    bool ready = pty.pumpUntil(
        [&] { return pty.screen().anywhere("Press Return to start the door."); }, 30'000);
    EXPECT_TRUE(ready) << "no prompt; the terminal got:\n" << pty.output();
    if (!ready) return -1;
    EXPECT_TRUE(pty.send("\r"));
    bool editor =
        pty.pumpUntil([&] { return pty.screen().anywhere("Screen Colors Setup"); }, 30'000);
    EXPECT_TRUE(editor) << "the editor did not appear; the terminal got:\n" << pty.output();
    if (!editor) return -1;
    if (status_line != nullptr) {
      EXPECT_TRUE(pty.pumpUntil([&] { return pty.screen().shows(25, "User:"); }, 30'000));
      *status_line = pty.screen().rowUtf8(25);
    }
    EXPECT_TRUE(pty.send(keys));
    EXPECT_TRUE(pty.send("\x1b"));
    int status = pty.finish(30'000);
    if (output != nullptr) *output = pty.output();
    return status;
  }

  TempDir tmp_{"hue-demo"};
  fs::path bin_, source_, demo_;
};

TEST_F(DemoOnATerminal, KeysReachTheDemoBbsAndASecondVisitStartsFromThem) {
  const std::vector<int> defaults = {7, 15, 1, 11, 14, 10, 12, 13, 12, 3, 14};
  std::string output, status;

  // W makes Normal Text white; Down and Y make Inverse Text yellow; Down twice and R take
  // Command from light cyan (11) to light red.
  ASSERT_EQ(visit("W\x1b[BY\x1b[B\x1b[BR", &output, &status), 0) << output;
  // The drop file the door was started from is the sample, and the status line shows what
  // hueward-door made of it: its name, level, node and minutes, and the second level, which no
  // drop file carries, at the door's default.
  EXPECT_EQ(readFile((demo_ / "node1" / "DOOR.SYS").string()),
            readFile((source_ / "dist" / "DOOR.SYS").string()));
  for (const char* shown : {"User: DEMO CALLER", "Access:  50/255", "Time:   0/  60", "Node 1 "}) {
    EXPECT_NE(status.find(shown), std::string::npos) << shown << " not in: " << status;
  }
  std::vector<int> first = defaults;
  first[0] = 15;
  first[1] = 14;
  first[3] = 12;
  EXPECT_EQ(hostColorsOf(demo_ / "host" / "CONFIG.SL2"), first);
  EXPECT_NE(output.find("after:  15 14 1 12 14 10 12 13 12 3 14"), std::string::npos) << output;
  EXPECT_NE(output.find("Normal Text"), std::string::npos) << output;
  // The editor's preview, with the words the door shows on rows 20 and 21, in the colors after:
  // the Command hot keys light red among the Normal Text words in white, the bar yellow on
  // blue.
  std::string plain = withoutSgr(output);
  for (int row : {20, 21}) {
    std::string words = trim(loadGolden("editor-first").rowUtf8(row));
    EXPECT_NE(plain.find(words), std::string::npos) << "row " << row << ": " << words;
  }
  EXPECT_NE(output.find("\x1b[0;1;31;40mR\x1b[0;1;37;40mead"), std::string::npos) << output;
  EXPECT_NE(output.find("\x1b[0;1;33;44m Msg 12/40 "), std::string::npos) << output;

  // Right on Normal Text: from the saved white (15) it wraps to black (0); a visit that started
  // from the defaults would give dark gray (8).
  ASSERT_EQ(visit("\x1b[C"), 0);
  std::vector<int> second = first;
  second[0] = 0;
  EXPECT_EQ(hostColorsOf(demo_ / "host" / "CONFIG.SL2"), second);
}

}  // namespace
