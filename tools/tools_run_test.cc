// Whole runs of HUEPUSH and HUEDUMP on the simulated machine: the command line, the ends and
// their exit codes, what reaches CONFIG.SL2 and what does not.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "platform/sim/forwarding_files.h"
#include "platform/sim/sim_platform.h"
#include "tests/support/host_files.h"
#include "tests/support/runtime_error.h"
#include "tools/host_tool.h"
#include "tools/huedump.h"
#include "tools/huepush.h"

namespace tools {
namespace {

using platform::DosError;
using Bytes = std::vector<uint8_t>;

using hue_test_support::HostColors;
using hue_test_support::ioErrorReport;
using hue_test_support::isRuntimeErrorLine;
using hue_test_support::kHostConfigBytes;
using hue_test_support::nodeRecords;
using hue_test_support::withHostColors;

const HostColors kSample = {7, 15, 112, 14, 11, 10, 13, 9, 12, 3, 14};

// A host record with every byte set from a pattern, then the fields the tools read; no waiting
// between retries unless a delay method is given.
Bytes hostConfig(int16_t version = 200, int16_t node_count = 1, int16_t current_node = 1,
                 uint8_t delay_method = 3) {
  return hue_test_support::hostConfigBytes({.version = version,
                                            .node_count = node_count,
                                            .current_node = current_node,
                                            .delay_method = delay_method,
                                            .colors = kSample,
                                            .pattern_seed = 12345});
}

Bytes withColors(Bytes b, const HostColors& colors) {
  return withHostColors(std::move(b), colors);
}

// Standard input that lets a test act, as another program would, before each read.
class HookedMachine : public platform::sim::SimMachine {
 public:
  DosError readInput(std::span<uint8_t> buffer, size_t& got) override {
    ++reads;
    if (before_read) before_read();
    if (read_error != DosError::kNone) return read_error;
    return SimMachine::readInput(buffer, got);
  }
  std::function<void()> before_read;
  DosError read_error = DosError::kNone;
  int reads = 0;
};

// Files that record, in order, the locks and the transfers of whole HostConfig records.
class RecordingFiles : public platform::sim::ForwardingFiles {
 public:
  explicit RecordingFiles(platform::Files& inner) : ForwardingFiles(inner) {}
  DosError read(platform::Handle h, std::span<uint8_t> buffer, size_t& got) override {
    if (buffer.size() == kHostConfigBytes) log.push_back("read record");
    return inner().read(h, buffer, got);
  }
  DosError write(platform::Handle h, std::span<const uint8_t> data, size_t& put) override {
    if (data.size() == kHostConfigBytes) log.push_back("write record");
    return inner().write(h, data, put);
  }
  DosError lock(platform::Handle h, int64_t start, int64_t length,
                platform::LockType type) override {
    log.push_back((type == platform::LockType::kUnlock ? "unlock " : "lock ") +
                  std::to_string(start) + "+" + std::to_string(length));
    return inner().lock(h, start, length, type);
  }
  std::vector<std::string> log;
};

class ToolRun : public ::testing::Test {
 protected:
  ToolRun() { sim.files.mkdir("/work"); }

  void makeHost(const std::string& dir, const Bytes& config, size_t node_records = 2) {
    sim.files.put(dir + "/CONFIG.SL2", config);
    sim.files.put(dir + "/NODES.SL2", nodeRecords(static_cast<int>(node_records)));
  }
  Bytes config(const std::string& dir = "/bbs") {
    return sim.files.get(dir + "/CONFIG.SL2").value_or(Bytes{});
  }

  // args are the words after the program's name.
  int push(std::vector<std::string> args, const std::string& input) {
    machine.input = input;
    args.insert(args.begin(), "HUEPUSH");
    return platform::runProgram(sim.end, machine, [&] { return runHuePush(platform, args); });
  }
  int dump(std::vector<std::string> args) {
    args.insert(args.begin(), "HUEDUMP");
    return platform::runProgram(sim.end, machine, [&] { return runHueDump(platform, args); });
  }

  platform::sim::SimPlatform sim;
  HookedMachine machine;
  RecordingFiles files{sim.files};
  platform::Platform platform{sim.console, sim.display, sim.keyboard,    sim.clock,
                              files,       machine,     sim.multitasker, sim.end};
};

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

TEST_F(ToolRun, DumpPrintsTheColorLine) {
  HostColors white_out;
  white_out.fill(255);
  struct Case {
    HostColors colors;
    std::string line;
  } cases[] = {
      {kSample, "7 15 112 14 11 10 13 9 12 3 14\r\n"},
      {HostColors{}, "0 0 0 0 0 0 0 0 0 0 0\r\n"},
      {white_out, "255 255 255 255 255 255 255 255 255 255 255\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Bytes before = withColors(hostConfig(), c.colors);
    makeHost("/bbs", before);
    machine.output.clear();
    files.log.clear();
    EXPECT_EQ(dump({"/bbs"}), 0);
    EXPECT_EQ(machine.output, c.line);
    EXPECT_EQ(config(), before);
    for (const std::string& step : files.log) EXPECT_NE(step, "write record");
  }
}

TEST_F(ToolRun, DumpOutputThatCannotBeWrittenIsTheFatalEnd) {
  makeHost("/bbs", hostConfig());
  machine.fail_output_from = 3;  // the third number's write fails
  machine.fail_output_code = DosError::kShortWrite;
  EXPECT_EQ(dump({"/bbs"}), 101);
  EXPECT_EQ(machine.output, "7 15 ");  // nothing after the failure gets through
  EXPECT_TRUE(machine.standard_files_closed);
}

TEST_F(ToolRun, HelpOptionsAndTheFirstWord) {
  makeHost("/bbs", hostConfig());
  const std::string push_usage = "Usage:\n\nHuepush [config path]\n";
  const std::string dump_usage = "Usage:\n\nHuedump [config path]\n";
  const std::string no_config = "Could not open CONFIG File\n";
  struct Case {
    std::vector<std::string> args;
    std::string push_output, dump_output;
  } cases[] = {
      {{"/h"}, push_usage, dump_usage},
      {{"/H"}, push_usage, dump_usage},
      {{"/?"}, push_usage, dump_usage},
      {{"-h"}, push_usage, dump_usage},
      {{"-H"}, push_usage, dump_usage},
      {{"-?"}, push_usage, dump_usage},
      {{"/bbs", "/?"}, "", "7 15 112 14 11 10 13 9 12 3 14\r\n"},  // later words do not count
      {{"/X"}, no_config, no_config},
      {{"-x"}, no_config, no_config},
      {{"/?x"}, no_config, no_config},
      {{"/bbs/CONFIG.SL2"}, no_config, no_config},  // the file itself is not a directory
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front());
    machine.output.clear();
    machine.input_position = 0;
    // HUEPUSH tells by its exit code that the colors were not stored.
    EXPECT_EQ(push(c.args, "7 15 112 14 11 10 13 9 12 3 14\n"),
              c.push_output == no_config ? tools::kPushCouldNotOpenExit : 0);
    EXPECT_EQ(machine.output, c.push_output);
    machine.output.clear();
    EXPECT_EQ(dump(c.args), 0);
    EXPECT_EQ(machine.output, c.dump_output);
    EXPECT_EQ(config(), hostConfig());
  }
}

TEST_F(ToolRun, HelpIsPrintedBeforeAnyFileIsTouched) {
  int calls = sim.files.calls();
  EXPECT_EQ(push({"-?"}, ""), 0);
  EXPECT_EQ(sim.files.calls(), calls);
  EXPECT_EQ(machine.reads, 0);
}

TEST_F(ToolRun, TheFirstSixtyCharactersAreTheHostDirectory) {
  std::string dir = "/" + std::string(58, 'd') + "/";  // 60 characters
  ASSERT_EQ(dir.size(), 60u);
  makeHost(dir.substr(0, 59), hostConfig());
  EXPECT_EQ(dump({dir + "overlong!!"}), 0);
  EXPECT_EQ(machine.output, "7 15 112 14 11 10 13 9 12 3 14\r\n");

  // Sixty characters of a longer directory name are another directory.
  machine.output.clear();
  std::string long_dir = "/" + std::string(69, 'e');
  makeHost(long_dir, hostConfig());
  EXPECT_EQ(dump({long_dir}), 0);
  EXPECT_EQ(machine.output, "Could not open CONFIG File\n");
}

TEST_F(ToolRun, WithoutAWordTheCurrentDirectoryThenSlbbs) {
  HostColors ones, twos, nines;
  ones.fill(1);
  twos.fill(2);
  nines.fill(9);
  makeHost("/sl", withColors(hostConfig(), ones));
  machine.env["SLBBS"] = "/sl";
  EXPECT_EQ(dump({}), 0);
  EXPECT_EQ(machine.output, "1 1 1 1 1 1 1 1 1 1 1\r\n");

  machine.output.clear();
  sim.files.put("CONFIG.SL2", withColors(hostConfig(), twos));
  sim.files.put("NODES.SL2", nodeRecords(2));
  EXPECT_EQ(push({}, "9 9 9 9 9 9 9 9 9 9 9\n"), 0);
  EXPECT_EQ(machine.output, "");
  EXPECT_EQ(sim.files.get("CONFIG.SL2"), withColors(hostConfig(), nines));
  EXPECT_EQ(config("/sl"), withColors(hostConfig(), ones));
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
