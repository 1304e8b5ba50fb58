#pragma once
// Whole runs of HUEPUSH and HUEDUMP on the simulated machine, for the tools' tests: a host
// directory in memory, standard input a test can act before, the files' locks and record
// transfers in the order they came.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/sim/forwarding_files.h"
#include "platform/sim/sim_platform.h"
#include "tests/support/host_files.h"
#include "tests/support/runtime_error.h"
#include "tools/huedump.h"
#include "tools/huepush.h"

namespace tools::testing {

using platform::DosError;
using Bytes = std::vector<uint8_t>;

using hue_test_support::HostColors;
using hue_test_support::ioErrorReport;
using hue_test_support::isRuntimeErrorLine;
using hue_test_support::kHostConfigBytes;
using hue_test_support::nodeRecords;
using hue_test_support::withHostColors;

inline const HostColors kSample = {7, 15, 112, 14, 11, 10, 13, 9, 12, 3, 14};

// A host record with every byte set from a pattern, then the fields the tools read; no waiting
// between retries unless a delay method is given.
inline Bytes hostConfig(int16_t version = 200, int16_t node_count = 1, int16_t current_node = 1,
                        uint8_t delay_method = 3) {
  return hue_test_support::hostConfigBytes({.version = version,
                                            .node_count = node_count,
                                            .current_node = current_node,
                                            .delay_method = delay_method,
                                            .colors = kSample,
                                            .pattern_seed = 12345});
}

inline Bytes withColors(Bytes b, const HostColors& colors) {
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

}  // namespace tools::testing
