// The real HUEPUSH and HUEDUMP on small synthetic host directories made by hue-mkhost with a
// seeded pattern, so that every byte outside the colors can be checked to stay as it was.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <set>

#include "tests/support/foreign_lock.h"
#include "tests/support/host_files.h"
#include "tests/support/process.h"
#include "tests/support/runtime_error.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace hue_test_support;
using Bytes = std::vector<uint8_t>;

const std::string kSampleLine = "7 15 112 14 11 10 13 9 12 3 14\r\n";
const std::string kNoConfig = "Could not open CONFIG File\n";
// HUEPUSH's exit code after it (HUEDUMP's is 0).
constexpr int kPushNoConfigExit = 3;
const std::string kMismatch = "Version mismatch -- Please run CONFIG program\n";

Bytes withColors(Bytes b, const HostColors& colors) {
  return withHostColors(std::move(b), colors);
}

void writeByteAt(const std::string& path, off_t offset, uint8_t value) {
  int fd = open(path.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(pwrite(fd, &value, 1, offset), 1);
  close(fd);
}

class ToolBinary : public ::testing::Test {
 protected:
  void SetUp() override {
    makeHost(host, {"--seed", "7", "--node-count", "2", "--delay-method", "3"});
    original = readFile(host + "/CONFIG.SL2");
    ASSERT_EQ(original.size(), kHostConfigBytes);
  }
  // A run in the temporary directory, without SLBBS, so that nothing outside is found.
  Result tool(const std::string& name, std::vector<std::string> args, const std::string& input = "",
              const std::string& cwd = "") {
    Launch l;
    l.argv = {program(name)};
    l.argv.insert(l.argv.end(), args.begin(), args.end());
    l.unset_env = {"SLBBS"};
    l.cwd = cwd.empty() ? tmp.path() : cwd;
    return run(l, input);
  }
  Bytes config() { return readFile(host + "/CONFIG.SL2"); }

  TempDir tmp;
  std::string host = tmp / "bbs";
  Bytes original;
};

TEST_F(ToolBinary, HelpOptionsAndWhatIsTakenAsADirectory) {
  for (const std::string& name : std::vector<std::string>{"HUEPUSH", "HUEDUMP"}) {
    std::string usage = name == "HUEPUSH" ? "Usage:\n\nHuepush [config path]\n"
                                          : "Usage:\n\nHuedump [config path]\n";
    for (const std::string& option : std::vector<std::string>{"/h", "/H", "/?", "-h", "-H", "-?"}) {
      SCOPED_TRACE(name + " " + option);
      Result r = tool(name, {option}, "1 2 3\n");
      EXPECT_EQ(r.code, 0);
      EXPECT_EQ(r.output, usage);
    }
    for (const std::string& word :
         std::vector<std::string>{"/X", "-x", "/??", host + "/CONFIG.SL2"}) {
      SCOPED_TRACE(name + " " + word);
      Result r = tool(name, {word}, "1 2 3\n");
      EXPECT_EQ(r.code, name == "HUEPUSH" ? kPushNoConfigExit : 0);
      EXPECT_EQ(r.output, kNoConfig);
    }
  }
  EXPECT_EQ(config(), original);
}

TEST_F(ToolBinary, TheFirstSixtyCharactersAndADirectoryWithABlank) {
  std::string sixty(60, 'd');
  makeHost(tmp / sixty, {"--colors", "2 2 2 2 2 2 2 2 2 2 2"});
  Result r = tool("HUEDUMP", {sixty + "0123456789"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.output, "2 2 2 2 2 2 2 2 2 2 2\r\n");

  // The shell has split the words: one argument with a blank is one directory.
  makeHost(tmp / "my bbs", {"--colors", "3 3 3 3 3 3 3 3 3 3 3"});
  r = tool("HUEDUMP", {tmp / "my bbs", "ignored"});
  EXPECT_EQ(r.output, "3 3 3 3 3 3 3 3 3 3 3\r\n");
}

TEST_F(ToolBinary, TheCurrentDirectoryThenSlbbs) {
  Result r = tool("HUEDUMP", {}, "", host);
  EXPECT_EQ(r.output, kSampleLine);
  Launch l;
  l.argv = {program("HUEDUMP")};
  l.env = {{"SLBBS", host}};
  l.cwd = tmp.path();
  r = run(l);
  EXPECT_EQ(r.output, kSampleLine);
}

TEST_F(ToolBinary, OpenFailuresAndTheVersionMismatch) {
  struct Case {
    const char* what;
    std::vector<std::string> mkhost;
    bool read_only;
    int code;
    std::string output;
  } cases[] = {
      {"no NODES.SL2", {"--no-nodes"}, false, 0, kNoConfig},
      {"read-only CONFIG.SL2", {}, true, 0, kNoConfig},
      {"version 199", {"--version", "199"}, false, 1, kMismatch},
      {"negative version", {"--version", "-1"}, false, 1, kMismatch},
      {"6857 bytes", {"--config-size", "6857"}, false, 1, kMismatch},
      {"6859 bytes", {"--config-size", "6859"}, false, 1, kMismatch},
  };
  for (const Case& c : cases) {
    for (const std::string& name : std::vector<std::string>{"HUEPUSH", "HUEDUMP"}) {
      SCOPED_TRACE(name + ": " + c.what);
      std::string dir = tmp / "case";
      std::filesystem::remove_all(dir);
      std::vector<std::string> options = {"--seed", "3"};
      options.insert(options.end(), c.mkhost.begin(), c.mkhost.end());
      makeHost(dir, options);
      Bytes before = readFile(dir + "/CONFIG.SL2");
      if (c.read_only) {
        std::filesystem::permissions(dir + "/CONFIG.SL2", std::filesystem::perms::owner_read |
                                                              std::filesystem::perms::group_read);
      }
      Result r = tool(name, {dir}, "1 2 3 4 5 6 7 8 9 10 11\n");
      EXPECT_EQ(r.code, name == "HUEPUSH" && c.output == kNoConfig ? kPushNoConfigExit : c.code);
      EXPECT_EQ(r.output, c.output);
      EXPECT_EQ(readFile(dir + "/CONFIG.SL2"), before);
    }
  }
  Result r = tool("HUEPUSH", {tmp / "nowhere"}, "1 2 3\n");
  EXPECT_EQ(r.code, kPushNoConfigExit);
  EXPECT_EQ(r.output, kNoConfig);
}

TEST_F(ToolBinary, NodeRecordErrorWithItsReportAndHookLines) {
  makeHost(host,
           {"--seed", "7", "--node-count", "1", "--current-node", "4", "--delay-method", "3"});
  Bytes before = config();
  const std::string expected = ioErrorReport("READ", 100, host + "/NODES.SL2");
  for (const std::string& name : std::vector<std::string>{"HUEPUSH", "HUEDUMP"}) {
    SCOPED_TRACE(name);
    Result r = tool(name, {host}, "1 2 3\n");
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.output, expected);
    EXPECT_EQ(config(), before);
  }
}

TEST_F(ToolBinary, DumpPrintsTheColorLine) {
  struct Case {
    std::string colors, line;
  } cases[] = {
      {"7 15 112 14 11 10 13 9 12 3 14", kSampleLine},
      {"0 0 0 0 0 0 0 0 0 0 0", "0 0 0 0 0 0 0 0 0 0 0\r\n"},
      {"255 255 255 255 255 255 255 255 255 255 255",
       "255 255 255 255 255 255 255 255 255 255 255\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.colors);
    makeHost(host, {"--seed", "7", "--colors", c.colors});
    Bytes before = config();
    Result r = tool("HUEDUMP", {host});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.output, c.line);
    EXPECT_EQ(config(), before);
  }
}

TEST_F(ToolBinary, DumpToAFullDiskIsTheFatalEnd) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full on this system";
  Launch l;
  l.argv = {program("HUEDUMP"), host};
  l.out = Stream::file("/dev/full");
  l.err = Stream::pipe();
  Result r = run(l);
  EXPECT_EQ(r.code, 101);  // a full disk is a short write
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(config(), original);
}

TEST_F(ToolBinary, DumpIntoAClosedPipeIsTheFatalEnd) {
  Launch l;
  l.argv = {program("HUEDUMP"), host};
  l.out = Stream::closedPipe();
  l.err = Stream::pipe();
  Result r = run(l);
  EXPECT_EQ(r.code, 101);  // a broken pipe is a short write, never a death by SIGPIPE
  EXPECT_EQ(r.error, "");
}

TEST_F(ToolBinary, PushStoresTheColorsAndNothingElse) {
  Result r = tool("HUEPUSH", {host}, "-56 300 $1F $ff -1 0 1 2 3 4 5 99\nmore\n");
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.output, "");
  EXPECT_EQ(config(), withColors(original, {200, 44, 31, 255, 255, 0, 1, 2, 3, 4, 5}));

  r = tool("HUEPUSH", {host}, "");
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(config(), withColors(original, HostColors{}));
}

TEST_F(ToolBinary, PushMalformedNumberLeavesTheFileAlone) {
  for (const std::string& input :
       std::vector<std::string>{"7,15\n", "red\n", "-\n", "2147483648\n"}) {
    SCOPED_TRACE(input);
    Result r = tool("HUEPUSH", {host}, input);
    EXPECT_EQ(r.code, 106);
    EXPECT_TRUE(isRuntimeErrorLine(r.output, 106)) << r.output;
    EXPECT_EQ(config(), original);
  }
}

TEST_F(ToolBinary, DumpPipedIntoPushLeavesTheFileAsItWas) {
  makeHost(host, {"--seed", "11", "--colors", "0 255 128 1 2 3 4 5 6 7 200"});
  Bytes before = config();
  Launch l;
  l.argv = {"/bin/sh", "-c",
            "'" + program("HUEDUMP") + "' \"$0\" | '" + program("HUEPUSH") + "' \"$0\"; echo $?",
            host};
  Result r = run(l);
  EXPECT_EQ(r.output, "0\n");
  EXPECT_EQ(config(), before);
}

TEST_F(ToolBinary, AChangeMadeWhilePushWaitsForItsInputSurvives) {
  const size_t after_colors = kHostColorsOffset + kHostColorCount;
  Launch l;
  l.argv = {program("HUEPUSH"), host};
  Process push(l);
  push.write("1 ");
  push.waitInputDrained();  // HUEPUSH has read the record and is reading its numbers
  writeByteAt(host + "/CONFIG.SL2", 100, static_cast<uint8_t>(original[100] ^ 0xFF));
  writeByteAt(host + "/CONFIG.SL2", static_cast<off_t>(after_colors),
              static_cast<uint8_t>(original[after_colors] ^ 0xFF));
  push.write("2 3 4 5 6 7 8 9 10 11\n");
  EXPECT_EQ(push.wait(), 0);
  EXPECT_EQ(push.output(), "");
  Bytes expected = withColors(original, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11});
  expected[100] ^= 0xFF;
  expected[after_colors] ^= 0xFF;
  EXPECT_EQ(config(), expected);
}

TEST_F(ToolBinary, TheWriteBackWaitsForThePackagesLockAndRereadsAfterIt) {
  // A host whose tools wait between retries (by the DOS clock).
  makeHost(host, {"--seed", "7", "--node-count", "2", "--delay-method", "1"});
  original = readFile(host + "/CONFIG.SL2");
  const std::string path = host + "/CONFIG.SL2";
  ForeignLock hold(path, LockKind::kOpenFileDescription, LockMode::kWrite, kConfigWriteLockOffset,
                   1);
  ASSERT_TRUE(hold.held());

  Launch l;
  l.argv = {program("HUEPUSH"), host};
  Process push(l);
  push.write("1 2 3 4 5 6 7 8 9 10 11\n");
  push.waitInputDrained();
  push.closeInput();
  // HUEPUSH tries the lock again every 9 ticks; a second is two of its waits.
  usleep(1'000'000);
  ASSERT_FALSE(push.exited()) << "HUEPUSH wrote back without waiting for the lock";

  // HUEPUSH holds its numbers and waits: the record is untouched and still readable.
  EXPECT_EQ(config(), original);
  Result dump = tool("HUEDUMP", {host});
  EXPECT_EQ(dump.output, "7 15 112 14 11 10 13 9 12 3 14\r\n");
  const size_t before_colors = kHostColorsOffset - 1;
  writeByteAt(path, static_cast<off_t>(before_colors),
              static_cast<uint8_t>(original[before_colors] ^ 0x55));

  hold.release();
  EXPECT_EQ(push.wait(), 0);
  Bytes expected = withColors(original, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11});
  expected[before_colors] ^= 0x55;
  EXPECT_EQ(config(), expected);
}

TEST_F(ToolBinary, ManyPushesAtOnceLeaveOneWholeSet) {
  constexpr int kRuns = 12;
  std::vector<std::unique_ptr<Process>> runs;
  std::set<HostColors> sets;
  Launch l;
  l.argv = {program("HUEPUSH"), host};
  for (int i = 0; i < kRuns; ++i) runs.push_back(std::make_unique<Process>(l));
  // Every run has read the record before any of them gets its numbers.
  for (auto& run_ : runs) {
    run_->write(" ");
    run_->waitInputDrained();
  }
  for (int i = 0; i < kRuns; ++i) {
    HostColors set;
    std::string line;
    for (size_t k = 0; k < kHostColorCount; ++k) {
      set[k] = static_cast<uint8_t>(i * 16 + k);
      line += std::to_string(set[k]) + " ";
    }
    sets.insert(set);
    runs[i]->write(line + "\n");
  }
  for (auto& run_ : runs) run_->closeInput();
  for (auto& run_ : runs) EXPECT_EQ(run_->wait(), 0);
  Bytes after = config();
  EXPECT_EQ(sets.count(hostColors(after)), 1u) << "the colors are a mix of several sets";
  EXPECT_EQ(otherBytesDiffer(original, after), "");
}

}  // namespace
