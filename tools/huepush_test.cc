// Whole runs of HUEPUSH on the simulated machine: the eleven numbers into CONFIG.SL2 and
// nothing else, what others wrote meanwhile kept, its ends and their exit codes, the locks it
// waits for.
#include "tools/huepush.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "hostdata/host_data.h"
#include "tools/testing/tool_run.h"

namespace tools {
namespace {

using namespace tools::testing;

TEST_F(ToolRun, PushStoresTheElevenColorsAndNothingElse) {
  Bytes before = withColors(hostConfig(), HostColors{});
  makeHost("/bbs", before);
  EXPECT_EQ(push({"/bbs"}, "7 15 112 14 11 10 13 9 12 3 14\r\n"), 0);
  EXPECT_EQ(machine.output, "");
  EXPECT_EQ(config(), withColors(before, kSample));
  // The colors go into the record as it is on disk after the input, under the write lock,
  // which lies on one byte far past the end of the file.
  const std::string lock = std::to_string(hue_test_support::kConfigWriteLockOffset) + "+1";
  std::vector<std::string> expected = {"read record", "read record",  "lock " + lock,
                                       "read record", "write record", "unlock " + lock};
  EXPECT_EQ(files.log, expected);  // the first read is OpenHostFiles' own
  EXPECT_EQ(sim.files.openHandles(), 0);
}

TEST_F(ToolRun, PushKeepsWhatAnotherProgramWroteWhileTheNumbersWereRead) {
  Bytes before = hostConfig();
  makeHost("/bbs", before);
  machine.before_read = [&] {
    if (machine.reads != 1) return;
    // Another node changes bytes on both sides of the colors while HUEPUSH waits for input.
    Bytes now = config();
    now[100] ^= 0xFF;
    now[2146] ^= 0xFF;
    now[2158] ^= 0xFF;
    sim.files.put("/bbs/CONFIG.SL2", now);
  };
  EXPECT_EQ(push({"/bbs"}, "1 2 3 4 5 6 7 8 9 10 11\n"), 0);
  Bytes expected = withColors(before, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11});
  expected[100] ^= 0xFF;
  expected[2146] ^= 0xFF;
  expected[2158] ^= 0xFF;
  EXPECT_EQ(config(), expected);
}

TEST_F(ToolRun, HelpIsPrintedBeforeAnyFileIsTouched) {
  int calls = sim.files.calls();
  EXPECT_EQ(push({"-?"}, ""), 0);
  EXPECT_EQ(sim.files.calls(), calls);
  EXPECT_EQ(machine.reads, 0);
}

TEST_F(ToolRun, PushEnds) {
  struct Case {
    const char* what;
    Bytes config;
    size_t node_records;
    std::string input;
    int code;
    std::string output;  // "" with a runtime error code: the runtime error line
  } cases[] = {
      {"fewer numbers store zeros", hostConfig(), 2, "7 15", 0, ""},
      {"malformed number", hostConfig(), 2, "7,15 112\n", 106, ""},
      {"a word", hostConfig(), 2, "red\n", 106, ""},
      {"the eleventh number malformed", hostConfig(), 2, "1 2 3 4 5 6 7 8 9 10 1x\n", 106, ""},
      {"version 199", hostConfig(199), 2, "1\n", 1,
       "Version mismatch -- Please run CONFIG program\n"},
      {"current node beyond the node file", hostConfig(200, 1, 5), 2, "1\n", 2,
       ioErrorReport("READ", 100, "/bbs/NODES.SL2")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sim.files.put("/bbs/CONFIG.SL2", c.config);
    sim.files.put("/bbs/NODES.SL2", nodeRecords(static_cast<int>(c.node_records)));
    machine.output.clear();
    machine.input_position = 0;
    EXPECT_EQ(push({"/bbs"}, c.input), c.code);
    if (c.code == 0) {
      EXPECT_EQ(config(), withColors(c.config, {7, 15, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    } else {
      EXPECT_EQ(config(), c.config);
    }
    if (c.code > 2) {
      EXPECT_TRUE(isRuntimeErrorLine(machine.output, c.code)) << machine.output;
    } else {
      EXPECT_EQ(machine.output, c.output);
    }
  }
}

TEST_F(ToolRun, AReadErrorOfStandardInputIsTheFatalEndWithItsCode) {
  makeHost("/bbs", hostConfig());
  machine.read_error = DosError::kReadFault;
  EXPECT_EQ(push({"/bbs"}, "1 2 3\n"), 30);
  EXPECT_TRUE(isRuntimeErrorLine(machine.output, 30)) << machine.output;
  EXPECT_EQ(config(), hostConfig());
}

TEST_F(ToolRun, AWriteBackRefusedForGoodIsTheFatalEnd) {
  makeHost("/bbs", hostConfig());
  // Another program holds the record for good: the write-back is tried again as record I/O
  // is (121 attempts), then the fatal end with 33, nothing written.
  machine.before_read = [&] { sim.files.foreignLock("/bbs/CONFIG.SL2", 2000, 10, false); };
  EXPECT_EQ(push({"/bbs"}, "1 2 3\n"), 33);
  EXPECT_TRUE(isRuntimeErrorLine(machine.output, 33)) << machine.output;
  EXPECT_EQ(config(), hostConfig());
  EXPECT_EQ(std::count(files.log.begin(), files.log.end(), "write record"), 121);
}

TEST_F(ToolRun, ForeignLocksOnTheRecordOrTheWriteLockAreWaitedFor) {
  struct Case {
    const char* what;
    int64_t start, length;
  };
  // The whole file write-locked (the record and the write lock with it), or only the
  // package's write lock held by another program; either comes free after a while, counted in
  // the time slices HUEPUSH gives up while it waits. The write lock is tried again up to 8
  // slices apart, not after every slice (on a network file system each try is a request to
  // the servers).
  for (const Case& c : {Case{"the whole file", 0, int64_t{1} << 40},
                        Case{"the write lock", kConfigWriteLockOffset, 1}}) {
    SCOPED_TRACE(c.what);
    // Waits between retries by the DOS clock, moved by every reading here.
    Bytes before = hostConfig(200, 1, 1, hostdata::kDelayDosClock);
    makeHost("/bbs", before);
    sim.clock.setStepPerReadMs(1);
    sim.files.clearForeignLocks();
    sim.files.foreignLock("/bbs/CONFIG.SL2", c.start, c.length, true);
    int releases = 0;
    sim.multitasker.on_release = [&] {
      if (++releases == 2000) sim.files.clearForeignLocks();
    };
    machine.output.clear();
    files.log.clear();
    machine.input_position = 0;
    EXPECT_EQ(push({"/bbs"}, "1 2 3 4 5 6 7 8 9 10 11\n"), 0);
    EXPECT_EQ(machine.output, "");
    EXPECT_GE(releases, 2000);
    std::string write_lock = "lock " + std::to_string(kConfigWriteLockOffset) + "+1";
    EXPECT_LE(std::count(files.log.begin(), files.log.end(), write_lock), 2000 / 8 + 5);
    EXPECT_EQ(config(), withColors(before, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
  }
}

}  // namespace
}  // namespace tools
