// Every I/O call of a whole run fails once, with each fault a DOS file service can give: a door
// run (a first-time and a known caller, keys then ESC, HUEPUSH started by the hand-off), a
// loader run, an import run and an export run, all in-process on the simulated machine. For
// each call and fault the program must end as it documents for that step (message and exit
// code), give the screen back, and leave HUEWARD.DAT and CONFIG.SL2 whole: a count that its
// records back, no record that is half old and half new, CONFIG.SL2 of its size with all old
// or all new colors and every other byte as it was. The door and the loader run with
// HUEWARD.LOG in place: each run leaves one whole line in it that says how it ended (none when
// the append itself fails), and a failing append changes nothing else. Every allocation of
// the same runs fails once too (std::bad_alloc, through this program's own operator new): each
// run ends as its program documents an end for want of memory, with every file whole.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <new>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/user_file.h"
#include "common/user_record.h"
#include "door/door.h"
#include "loader/loader.h"
#include "platform/error_codes.h"
#include "platform/sim/forwarding_files.h"
#include "platform/sim/sim_platform.h"
#include "tests/support/host_files.h"
#include "tests/support/runtime_error.h"
#include "tests/support/user_files.h"
#include "tools/huedump.h"
#include "tools/huepush.h"

// ---- Allocations that fail ---------------------------------------------------------------

namespace {

// While a run is counted, every allocation of the programs is counted, and the one the
// countdown reaches fails. The simulated machine's own work (its files in memory, the output
// and commands it records) stands for the system's, which takes nothing from a program's
// memory: it is neither counted nor failed.
struct Allocations {
  bool counting = false;
  long counted = 0;
  long fail_at = 0;  // the counted allocation that fails; 0 for none
  int machine_depth = 0;
};
Allocations g_allocations;

struct MachineWork {
  MachineWork() { ++g_allocations.machine_depth; }
  ~MachineWork() { --g_allocations.machine_depth; }
  MachineWork(const MachineWork&) = delete;
  MachineWork& operator=(const MachineWork&) = delete;
};

// A program run from within the machine's work (HUEPUSH started by a hand-off): its own
// allocations count again.
struct ProgramWork {
  ProgramWork() : depth(g_allocations.machine_depth) { g_allocations.machine_depth = 0; }
  ~ProgramWork() { g_allocations.machine_depth = depth; }
  ProgramWork(const ProgramWork&) = delete;
  ProgramWork& operator=(const ProgramWork&) = delete;
  int depth;
};

void* allocate(std::size_t n) {
  Allocations& a = g_allocations;
  if (a.counting && a.machine_depth == 0 && ++a.counted == a.fail_at) throw std::bad_alloc();
  void* p = std::malloc(n == 0 ? 1 : n);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

}  // namespace

void* operator new(std::size_t n) {
  return allocate(n);
}
void* operator new[](std::size_t n) {
  return allocate(n);
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  try {
    return allocate(n);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
  try {
    return allocate(n);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete[](void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  std::free(p);
}

namespace {

using hue_test_support::CallerColors;
using hue_test_support::HostColors;
using hue_test_support::hostColors;
using platform::DosError;
using platform::Handle;
using Bytes = std::vector<uint8_t>;

const std::string kDoorDir = "/bbs/doors/hueward/";
const std::string kDat = kDoorDir + "HUEWARD.DAT";
const std::string kCfg = kDoorDir + "HUEWARD.CFG";
const std::string kLogFile = kDoorDir + "HUEWARD.LOG";
const std::string kHost = "/bbs/";
const std::string kConfig = kHost + "CONFIG.SL2";
const std::string kNodes = kHost + "NODES.SL2";
const HostColors kOldColors = {7, 15, 112, 14, 11, 10, 13, 9, 12, 3, 14};
const HostColors kPushColors = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};

// ---- The call trace ----------------------------------------------------------------------

std::string baseName(std::string_view path) {
  size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// Passes every call on to the simulated files and notes, in the files' own count of calls
// (every call but a lock), which operation on which file it was: "read HUEWARD.DAT", with the
// path as given for a find or an open: "open /bbs/NODES.SL2".
class TracingFiles : public platform::sim::ForwardingFiles {
 public:
  explicit TracingFiles(platform::sim::SimFiles& inner) : ForwardingFiles(inner) {}
  DosError open(std::string_view path, uint8_t mode, Handle& h) override {
    MachineWork work;
    note("open", std::string(path));
    return inner().open(path, mode, h);
  }
  DosError create(std::string_view path, Handle& h) override {
    MachineWork work;
    note("create", baseName(path));
    return inner().create(path, h);
  }
  DosError read(Handle h, std::span<uint8_t> buffer, size_t& got) override {
    MachineWork work;
    note("read", nameOf(h));
    return inner().read(h, buffer, got);
  }
  DosError write(Handle h, std::span<const uint8_t> data, size_t& put) override {
    MachineWork work;
    note("write", nameOf(h));
    return inner().write(h, data, put);
  }
  // The three seeks of a size query (here, end, back) are noted as "size".
  DosError seek(Handle h, int64_t offset, platform::SeekFrom from, int64_t& position) override {
    MachineWork work;
    bool size_query = size_seeks_left_[h] > 0;
    if (size_query) {
      --size_seeks_left_[h];
    } else if (from == platform::SeekFrom::kCurrent && offset == 0) {
      size_query = true;
      size_seeks_left_[h] = 2;
    }
    note(size_query ? "size" : "seek", nameOf(h));
    return inner().seek(h, offset, from, position);
  }
  DosError close(Handle h) override {
    MachineWork work;
    note("close", nameOf(h));
    return inner().close(h);
  }
  DosError findFirst(std::string_view path, uint8_t attr_mask,
                     platform::FoundFile& found) override {
    MachineWork work;
    note("find", std::string(path));
    return inner().findFirst(path, attr_mask, found);
  }
  DosError appendToFile(std::string_view path, std::span<const uint8_t> data) override {
    MachineWork work;
    note("append", baseName(path));
    return inner().appendToFile(path, data);
  }
  std::string nameOf(Handle h) const override {
    MachineWork work;
    return baseName(inner().nameOf(h));
  }
  DosError lock(Handle h, int64_t start, int64_t length, platform::LockType type) override {
    MachineWork work;
    return inner().lock(h, start, length, type);
  }
  DosError truncate(Handle h) override {
    MachineWork work;
    return inner().truncate(h);
  }
  DosError deleteFile(std::string_view path) override {
    MachineWork work;
    return inner().deleteFile(path);
  }

  std::vector<std::string> steps;

 private:
  void note(const char* op, const std::string& file) {
    std::string name = file;
    std::transform(name.begin(), name.end(), name.begin(), ::toupper);
    steps.push_back(std::string(op) + " " + name);
  }
  std::map<Handle, int> size_seeks_left_;
};

// The simulated machine as the programs meet it: its own work (what it records of the output
// and the commands) is the machine's (see Allocations), as the real one's writes take nothing
// from a program's memory.
class MachineOf : public platform::Machine {
 public:
  explicit MachineOf(platform::sim::SimMachine& inner) : inner_(inner) {}
  std::optional<std::string> environment(std::string_view name) override {
    MachineWork work;
    return inner_.environment(name);
  }
  std::string programPath() override {
    MachineWork work;
    return inner_.programPath();
  }
  int runCommand(std::string_view line) override {
    MachineWork work;
    return inner_.runCommand(line);
  }
  DosError writeOutput(std::string_view text) override {
    MachineWork work;
    return inner_.writeOutput(text);
  }
  DosError writeError(std::string_view text) override {
    MachineWork work;
    return inner_.writeError(text);
  }
  DosError readInput(std::span<uint8_t> buffer, size_t& got) override {
    MachineWork work;
    return inner_.readInput(buffer, got);
  }
  void closeStandardFiles() override {
    MachineWork work;
    inner_.closeStandardFiles();
  }

 private:
  platform::sim::SimMachine& inner_;
};

// ---- Files of the fixture ----------------------------------------------------------------

// CONFIG.SL2 of a host with two nodes, NODES.SL2 beside it, no waiting between retries.
Bytes hostConfig() {
  return hue_test_support::hostConfigBytes({.version = 200,
                                            .node_count = 2,
                                            .current_node = 1,
                                            .delay_method = 3,
                                            .colors = kOldColors,
                                            .pattern_seed = 4711});
}

// A record's colors as the color set HUEPUSH would store from them.
HostColors colorSet(const CallerColors& record) {
  HostColors set{};
  std::copy(record.colors.begin(), record.colors.end(), set.begin());
  return set;
}

// The numbers of a hand-off line "echo N ... N | PATH".
std::string handOffNumbers(std::string_view line) {
  std::string text(line);
  if (text.rfind("echo ", 0) != 0) return {};
  size_t bar = text.find(" | ");
  if (bar == std::string::npos) return {};
  return text.substr(5, bar - 5);
}

// ---- One run -----------------------------------------------------------------------------

struct Outcome {
  int exit_code = -1;
  std::string output, error;
  std::string console;  // the text of every row, row after row (a wrapped line reads on)
  bool row25_blank = false, screen_blank = false;
  std::vector<std::string> commands;
  int push_exit = -1;  // HUEPUSH started by the hand-off, when it ran
  std::string push_output;
  Bytes dat, config;
  bool dat_exists = false;
  std::string log;  // HUEWARD.LOG
};

enum class Program { kDoorNew, kDoorKnown, kLoader, kImport, kExport };

const char* programName(Program program) {
  switch (program) {
    case Program::kDoorNew:
      return "door, first-time caller";
    case Program::kDoorKnown:
      return "door, known caller";
    case Program::kLoader:
      return "loader";
    case Program::kImport:
      return "import (HUEPUSH)";
    case Program::kExport:
      return "export (HUEDUMP)";
  }
  return "";
}

const std::vector<CallerColors> kOldRecords = {
    {"SYSOP", {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
    {"NIGHT OWL", {4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}},
    {"DAY TRIPPER", {15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5}},
};
const std::string kDefaults = "7 15 1 11 14 10 12 13 12 3 14";

// A whole simulated machine with the door directory and the host directory in place. The
// programs run on traced files; HUEPUSH, when the door or the loader hands off, runs
// in-process on the same files with its own standard streams and end.
struct World {
  World() {
    // Every clock reading moves the clock on a little, so that a wait between retries ends.
    sim.clock.setStepPerReadMs(1);
    sim.files.put(kCfg, "; test configuration\nTest BBS\n\n\n" + kDefaults + "\n");
    sim.files.put(kLogFile, std::string());
    sim.files.put(kDat, hue_test_support::userFileBytes(kOldRecords));
    sim.files.put(kConfig, hostConfig());
    sim.files.put(kNodes, hue_test_support::nodeRecords(2, 0x20));
    sim.machine.env["SLBBS"] = kHost;
    push_machine.env["SLBBS"] = kHost;
    push_machine.program_path = kDoorDir + "HUEPUSH";
    sim.machine.on_command = [this](std::string_view line) {
      push_machine.input = handOffNumbers(line) + "\r\n";
      const std::vector<std::string> args = {kDoorDir + "HUEPUSH"};
      std::function<int()> push = [this, &args] { return tools::runHuePush(push_p, args); };
      ProgramWork program;
      push_exit = platform::runProgram(push_p.end, push_p.machine, push);
    };
  }

  // A whole run as the program's main runs it: its ends and exit handlers inside runProgram,
  // its allocations counted (and one of them failed) when fail_at says so.
  int whole(const std::function<int()>& body) {
    g_allocations.counted = 0;
    g_allocations.fail_at = fail_at;
    g_allocations.counting = true;
    int code = 0;
    try {
      code = platform::runProgram(p.end, p.machine, body);
    } catch (const std::bad_alloc&) {
      escaped = true;
    }
    g_allocations.counting = false;
    counted = g_allocations.counted;
    return code;
  }

  Outcome run(Program program) {
    Outcome o;
    switch (program) {
      case Program::kDoorNew:
      case Program::kDoorKnown: {
        sim.machine.program_path = kDoorDir + "HUEWARD";
        std::string user = program == Program::kDoorNew ? "/UNEW_CALLER" : "/UNIGHT_OWL";
        // Down to the second item, two color steps, up again, one more step, then ESC.
        sim.keyboard.pushKeys({0, 80, 0, 77, 0, 77, 0, 72, 0, 77, 27});
        // The command line is the machine's, made before the run as main makes it.
        const std::vector<std::string> args = {kDoorDir + "HUEWARD", user, "/A100", "/T60", "/M60"};
        o.exit_code = whole([&] { return door::runDoor(p, args); });
        break;
      }
      case Program::kLoader: {
        sim.machine.program_path = kDoorDir + "HUELOAD";
        const std::vector<std::string> args = {kDoorDir + "HUELOAD", "NIGHT_OWL"};
        o.exit_code = whole([&] { return loader::runLoader(p, args); });
        break;
      }
      case Program::kImport: {
        std::string numbers;
        for (uint8_t c : kPushColors) numbers += std::to_string(c) + " ";
        sim.machine.input = numbers + "\r\n";
        const std::vector<std::string> args = {"HUEPUSH", kHost};
        o.exit_code = whole([&] { return tools::runHuePush(p, args); });
        break;
      }
      case Program::kExport: {
        const std::vector<std::string> args = {"HUEDUMP", kHost};
        o.exit_code = whole([&] { return tools::runHueDump(p, args); });
        break;
      }
    }
    o.output = sim.machine.output;
    o.error = sim.machine.error;
    for (int row = 1; row <= platform::Screen::kRows; ++row) {
      o.console += sim.screen.text(row, 1, platform::Screen::kColumns);
    }
    o.row25_blank = blankRow(25);
    o.screen_blank = true;
    for (int row = 1; row <= platform::Screen::kRows; ++row) o.screen_blank &= blankRow(row);
    o.commands = sim.machine.commands;
    o.push_exit = push_exit;
    o.push_output = push_machine.output;
    auto dat = sim.files.get(kDat);
    o.dat_exists = dat.has_value();
    if (dat) o.dat = *dat;
    o.config = sim.files.get(kConfig).value_or(Bytes{});
    o.log = sim.files.text(kLogFile);
    return o;
  }

  bool blankRow(int row) const {
    for (int col = 1; col < platform::Screen::kColumns; ++col) {
      const platform::Cell& c = sim.screen.at(col, row);
      if (c.written && (c.ch != ' ' || (c.attr & 0x70) != 0)) return false;
    }
    return true;
  }

  platform::sim::SimPlatform sim;
  TracingFiles files{sim.files};
  MachineOf machine{sim.machine};
  platform::Platform p{sim.console, sim.display, sim.keyboard,    sim.clock,
                       files,       machine,     sim.multitasker, sim.end};
  platform::sim::SimMachine push_machine;
  MachineOf push_machine_of{push_machine};
  platform::ProgramEnd push_end;
  platform::Platform push_p{sim.console, sim.display,     sim.keyboard,    sim.clock,
                            files,       push_machine_of, sim.multitasker, push_end};
  int push_exit = -1;
  long fail_at = 0;      // the allocation of the run that fails; 0 for none
  long counted = 0;      // the allocations the run made
  bool escaped = false;  // a std::bad_alloc left the run
};

// ---- Faults ------------------------------------------------------------------------------

struct Fault {
  const char* name;
  DosError code;
  bool short_transfer;
};

const Fault kFaults[] = {
    {"2", DosError::kFileNotFound, false},   {"4", DosError::kTooManyOpenFiles, false},
    {"5", DosError::kAccessDenied, false},   {"8", DosError::kOutOfMemory, false},
    {"30", DosError::kReadFault, false},     {"33", DosError::kLockViolation, false},
    {"100", DosError::kReadPastEnd, false},  {"101", DosError::kShortWrite, false},
    {"short", DosError::kReadPastEnd, true},
};

bool opIs(const std::string& step, const char* op);

// A find or an open that fails for want of file handles or memory: never reported as a
// missing file.
bool outOfResources(const std::string& step, const Fault& f) {
  return (opIs(step, "find") || opIs(step, "open")) && !f.short_transfer &&
         (f.code == DosError::kTooManyOpenFiles || f.code == DosError::kOutOfMemory);
}

// ---- What must hold after every run ------------------------------------------------------

// HUEWARD.DAT afterwards: every old record still there exactly once, and nothing else but
// whole records of the caller with one of the color sets a run may store.
// Only the counted records are looked at.
std::string checkUserFile(const Outcome& o, const std::string& caller,
                          const std::vector<HostColors>& caller_colors) {
  if (!o.dat_exists) return "HUEWARD.DAT is gone";
  hue_test_support::UserFileView v = hue_test_support::readUserFile(o.dat);
  std::string problem = v.countProblem(false);
  if (!problem.empty()) return problem;
  std::map<std::string, int> seen;
  for (int16_t i = 0; i < *v.count; ++i) {
    const auto& raw = v.raw[static_cast<size_t>(i)];
    const CallerColors& r = v.records[static_cast<size_t>(i)];
    ++seen[r.name];
    bool old = false;
    for (const CallerColors& o_rec : kOldRecords)
      old |= raw == hue_test_support::userRecordBytes(o_rec);
    if (old) continue;
    if (r.name != caller) return "a record of " + r.name + " that is no old record";
    // The name field after the name's zero byte holds zeros only.
    bool zeros = std::all_of(raw.begin() + static_cast<std::ptrdiff_t>(r.name.size()),
                             raw.begin() + common::kNameField, [](uint8_t b) { return b == 0; });
    bool known =
        std::find(caller_colors.begin(), caller_colors.end(), colorSet(r)) != caller_colors.end();
    if (!zeros || !known) return "the caller's record is not whole";
  }
  for (const CallerColors& o_rec : kOldRecords) {
    if (seen[o_rec.name] != 1) {
      return o_rec.name + " is on file " + std::to_string(seen[o_rec.name]) + " times";
    }
  }
  if (seen[caller] > 1) return caller + " is on file twice";
  return {};
}

// CONFIG.SL2 afterwards: of its size, its colors the old ones or one of the sets the run may
// store, every other byte as it was.
std::string checkConfig(const Outcome& o, const std::vector<HostColors>& new_sets) {
  Bytes old = hostConfig();
  if (o.config.size() != old.size()) {
    return "CONFIG.SL2 has " + std::to_string(o.config.size()) + " bytes";
  }
  HostColors colors = hostColors(o.config);
  if (colors != kOldColors &&
      std::find(new_sets.begin(), new_sets.end(), colors) == new_sets.end()) {
    return "CONFIG.SL2 holds a mixed color set";
  }
  return hue_test_support::otherBytesDiffer(old, o.config);
}

// The number a fault ends a fatal I/O end with: the code, or 100 and 101 for a read or write
// that moved only part of its bytes.
int faultNumber(const Fault& f, const std::string& step) {
  if (!f.short_transfer) return platform::code(f.code);
  return step.rfind("write", 0) == 0 ? 101 : 100;
}

// ---- What each step may end with -----------------------------------------------------

const std::string kCfgMessage = "Cannot open HUEWARD.CFG file, or not enough\nlines in file.\n";
const std::string kUserFileMessage = "Unable to open user data file.";

// What the door and the loader say of a file they could not open for want of handles or memory.
std::string cfgResourcesMessage(const Fault& f) {
  return f.code == DosError::kTooManyOpenFiles
             ? "Cannot open HUEWARD.CFG file: too many open files (code 4).\n"
             : "Cannot open HUEWARD.CFG file: out of memory (code 8).\n";
}
std::string userFileResourcesMessage(const Fault& f) {
  return f.code == DosError::kTooManyOpenFiles
             ? "Unable to open user data file: too many open files (code 4)."
             : "Unable to open user data file: out of memory (code 8).";
}
const std::string kNotSavedMessage = "Unable to save your colors in the user data file.";

// The lookup's message for a read that failed with this fault.
std::string readErrorMessage(const Fault& f) {
  return "Unable to read user data file: " +
         std::string(platform::errorCodeText(platform::code(f.code)).meaning) + " (code " +
         std::to_string(platform::code(f.code)) + ").";
}

bool opIs(const std::string& step, const char* op) {
  return step.rfind(std::string(op) + " ", 0) == 0;
}
bool fileIs(const std::string& step, const char* file) {
  return step.size() > std::strlen(file) &&
         step.compare(step.size() - std::strlen(file), std::string::npos, file) == 0;
}

// Where a call belongs in the run: the door's configuration, the lookup or the save of the
// user file, or HUEPUSH (on the host's files).
enum class Phase { kDoorConfig, kLookup, kSave, kHostFiles, kLog };

std::vector<Phase> phasesOf(const std::vector<std::string>& steps) {
  std::vector<Phase> phases;
  int dat_opens = 0;
  for (const std::string& step : steps) {
    if (fileIs(step, "HUEWARD.LOG")) {
      phases.push_back(Phase::kLog);
    } else if (fileIs(step, "HUEWARD.CFG")) {
      phases.push_back(Phase::kDoorConfig);
    } else if (fileIs(step, "HUEWARD.DAT")) {
      if (opIs(step, "open")) ++dat_opens;
      phases.push_back(dat_opens >= 2 ? Phase::kSave : Phase::kLookup);
    } else {
      phases.push_back(Phase::kHostFiles);
    }
  }
  return phases;
}

// The ends of HUEPUSH and HUEDUMP, and the host's files after them.
enum class ToolEnd { kNormal, kCouldNotOpen, kFatal, kRecordReport };

const char* toolEndName(ToolEnd e) {
  switch (e) {
    case ToolEnd::kNormal:
      return "normal end";
    case ToolEnd::kCouldNotOpen:
      return "\"Could not open CONFIG File\"";
    case ToolEnd::kFatal:
      return "fatal I/O error end";
    case ToolEnd::kRecordReport:
      return "record I/O report and exit code 2";
  }
  return "";
}

// The ends a tool documents for a failure of the call of step with fault.
std::set<ToolEnd> toolEnds(const std::string& step, const Fault& fault) {
  bool transfer = opIs(step, "read") || opIs(step, "write") || opIs(step, "append");
  if (opIs(step, "noop") || (fault.short_transfer && !transfer)) return {ToolEnd::kNormal};
  // A find or an open that fails for want of handles ends the tool at once, wherever it looked:
  // no missing file is reported for it.
  if (outOfResources(step, fault)) return {ToolEnd::kFatal};
  // A file looked for in the current directory, where there is none, is not found anyway.
  bool here = step.find('/') == std::string::npos;
  if ((opIs(step, "find") || opIs(step, "open")) && here) return {ToolEnd::kNormal};
  if (opIs(step, "close")) return {ToolEnd::kNormal};  // the tools do not check their closes
  if (opIs(step, "size")) return {ToolEnd::kFatal};    // a file-size query is checked at once
  bool refused = fault.code == DosError::kAccessDenied || fault.code == DosError::kLockViolation;
  if (fileIs(step, "CONFIG.SL2")) {
    if (opIs(step, "find") || opIs(step, "open")) return {ToolEnd::kCouldNotOpen};
    // Positioning, reading or writing the HostConfig record: a region another program holds
    // is waited for and tried again, as record I/O does; anything else is the fatal end.
    if (refused && !fault.short_transfer) return {ToolEnd::kNormal};
    return {ToolEnd::kFatal};
  }
  if (fileIs(step, "NODES.SL2")) {
    if (opIs(step, "open")) return {ToolEnd::kCouldNotOpen};
    // Record I/O: a refused region is waited for and tried again, a read past the end is
    // caught up once; anything else is the report and exit code 2. The positioning of an
    // attempt counts as the attempt ("seek" here stands for the read or write after it).
    if (refused ||
        (!opIs(step, "write") && (fault.short_transfer || fault.code == DosError::kReadPastEnd))) {
      return {ToolEnd::kNormal};
    }
    return {ToolEnd::kRecordReport};
  }
  return {ToolEnd::kNormal};
}

std::string judgeTool(bool import, const std::string& step, const Fault& fault, int exit_code,
                      const std::string& output, const Outcome& o) {
  bool stored = hostColors(o.config) != kOldColors;
  std::string wrong;
  for (ToolEnd end : toolEnds(step, fault)) {
    switch (end) {
      case ToolEnd::kNormal:
        if (exit_code != 0) break;
        if (import) {
          if (output.empty() && stored) return {};
        } else if (output == "7 15 112 14 11 10 13 9 12 3 14\r\n") {
          return {};
        }
        break;
      case ToolEnd::kCouldNotOpen:
        // HUEPUSH says by its exit code 3 that nothing was stored; HUEDUMP ends with 0.
        if (exit_code == (import ? 3 : 0) && output == "Could not open CONFIG File\n" && !stored) {
          return {};
        }
        break;
      case ToolEnd::kFatal: {
        int n = faultNumber(fault, step);
        // Only the write-back itself may leave the new colors behind, and only whole: a write
        // cut short puts the old bytes back. What HUEPUSH printed before the line is not
        // looked at, but for a lack of handles or memory: the exit handler's code and advice.
        bool whole_write = opIs(step, "write") && !fault.short_transfer;
        std::string report = "I/O Error Code = " + std::to_string(n) + "\n" +
                             hue_test_support::ioErrorAdvice(n) + "Runtime error";
        bool advised = !outOfResources(step, fault) || output.find(report) != std::string::npos;
        if (exit_code == n && hue_test_support::endsWithRuntimeErrorLine(output, n) &&
            (!stored || whole_write) && advised) {
          return {};
        }
        break;
      }
      case ToolEnd::kRecordReport:
        if (exit_code == 2 && output.find(" Error ") != std::string::npos && !stored) return {};
        break;
    }
    wrong += std::string(wrong.empty() ? "not " : " nor ") + toolEndName(end);
  }
  return wrong;
}

std::vector<HostColors> callerColors() {
  static const std::vector<HostColors> colors = [] {
    std::vector<HostColors> found = {colorSet(kOldRecords[1])};
    for (Program program : {Program::kDoorNew, Program::kDoorKnown}) {
      World w;
      Outcome o = w.run(program);
      for (const CallerColors& r : hue_test_support::readUserFile(o.dat).records) {
        found.push_back(colorSet(r));
      }
    }
    return found;
  }();
  return colors;
}

// The color sets a run may leave in CONFIG.SL2 besides the old ones.
std::vector<HostColors> pushedSets(Program program) {
  switch (program) {
    case Program::kDoorNew:
    case Program::kDoorKnown:
      return callerColors();
    case Program::kLoader:  // the caller's colors, or the defaults when the lookup failed
      return {colorSet(kOldRecords[1]), HostColors{7, 15, 1, 11, 14, 10, 12, 13, 12, 3, 14}};
    case Program::kImport:
      return {kPushColors};
    case Program::kExport:
      return {};
  }
  return {};
}

// HUEWARD.LOG afterwards: the run's one whole line, which says "error, exit code N" exactly when
// the run ended with an exit code N other than 0; nothing when the append failed or would
// have been cut short (a line goes in whole or not at all).
std::string checkLog(const Outcome& o, const char* program, bool append_hit) {
  if (append_hit) return o.log.empty() ? "" : "a line although the append failed";
  if (o.log.empty() || o.log.find('\n') != o.log.size() - 1) return "not one line in the log";
  if (o.log.find(std::string(" ") + program + " \"") == std::string::npos) {
    return "the log's line does not name the program";
  }
  bool error =
      o.log.find(" error, exit code " + std::to_string(o.exit_code) + ":") != std::string::npos;
  if (error != (o.exit_code != 0)) return "the log's line says another end: " + o.log;
  return {};
}

// CONFIG.SL2 and HUEWARD.DAT after a run: whole, and changed only as the program may.
std::string checkFiles(Program program, const Outcome& o) {
  std::string wrong = checkConfig(o, pushedSets(program));
  if (!wrong.empty()) return wrong;
  if (program == Program::kDoorNew || program == Program::kDoorKnown) {
    return checkUserFile(o, program == Program::kDoorNew ? "NEW CALLER" : "NIGHT OWL",
                         callerColors());
  }
  if (o.dat != hue_test_support::userFileBytes(kOldRecords)) return "HUEWARD.DAT changed";
  return {};
}

std::string judge(Program program, Phase phase, const std::string& step, const Fault& fault,
                  const Outcome& o) {
  std::string wrong = checkFiles(program, o);
  if (!wrong.empty()) return wrong;
  bool door = program == Program::kDoorNew || program == Program::kDoorKnown;

  if (program == Program::kImport || program == Program::kExport) {
    return judgeTool(program == Program::kImport, step, fault, o.exit_code, o.output, o);
  }
  wrong = checkLog(o, door ? "HUEWARD" : "HUELOAD", phase == Phase::kLog);
  if (!wrong.empty()) return wrong;

  // The door and the loader always give row 25 back.
  if (!o.row25_blank) return "row 25 not blanked";
  auto configEnd = [&]() -> std::string {
    std::string message = outOfResources(step, fault) ? cfgResourcesMessage(fault) : kCfgMessage;
    if (o.exit_code == 1 && o.error == message && o.commands.empty()) return {};
    return "not the configuration message and exit code 1";
  };
  auto userFileEnd = [&]() -> std::string {
    std::string message =
        outOfResources(step, fault) ? userFileResourcesMessage(fault) : kUserFileMessage;
    if (o.exit_code == 1 && o.console.find(message) != std::string::npos) return {};
    return "not the user file message and exit code 1";
  };
  // A read of the lookup that failed: nothing handed off, nothing saved, exit code 1.
  auto readErrorEnd = [&]() -> std::string {
    if (o.exit_code != 1 || o.console.find(readErrorMessage(fault)) == std::string::npos) {
      return "not the message of a failed read and exit code 1";
    }
    if (!o.commands.empty()) return "handed off after the user file could not be read";
    if (o.dat != hue_test_support::userFileBytes(kOldRecords)) return "HUEWARD.DAT changed";
    return {};
  };
  // A save that could not be made: the colors were handed off before it, the caller is told,
  // exit code 1; HUEWARD.DAT is checked whole above.
  auto notSavedEnd = [&]() -> std::string {
    if (o.exit_code != 1 || o.console.find(kNotSavedMessage) == std::string::npos) {
      return "not the message of a failed save and exit code 1";
    }
    if (o.commands.size() != 1) return "the colors were not handed off before the save";
    return {};
  };
  // The normal end: exit code 0, the colors handed to HUEPUSH, which ends as it documents for
  // a fault in its part of the run.
  auto normalEnd = [&]() -> std::string {
    if (o.exit_code != 0 || !o.error.empty()) return "not a normal end with exit code 0";
    if (o.commands.size() != 1 || o.push_exit < 0) return "the colors were not handed off";
    if (door && !o.screen_blank) return "the screen was not cleared";
    if (!door && o.console.find("Updating colors...") == std::string::npos) {
      return "no \"Updating colors...\"";
    }
    const std::string& step_of_push = phase == Phase::kHostFiles ? step : std::string("none");
    Fault none{"none", DosError::kNone, false};
    return judgeTool(true, step_of_push, phase == Phase::kHostFiles ? fault : none, o.push_exit,
                     o.push_output, o);
  };
  auto either = [](std::string a, std::string b) {
    return a.empty() || b.empty() ? std::string() : a + "; " + b;
  };

  // A short transfer fault on a call that transfers nothing changes nothing.
  if (opIs(step, "noop")) return normalEnd();
  switch (phase) {
    case Phase::kDoorConfig:
      if (opIs(step, "open")) return configEnd();
      if (opIs(step, "read"))
        return either(configEnd(), normalEnd());  // a read error ends the file
      return normalEnd();
    case Phase::kLookup:
      if (opIs(step, "open")) {
        if (!o.commands.empty()) return "handed off after the user file failed";
        return userFileEnd();
      }
      // A read that fails is never taken for the end of the file (a new caller); a read that
      // delivers less than asked for is read on from.
      if (opIs(step, "read") && !fault.short_transfer && fault.code != DosError::kReadPastEnd) {
        return readErrorEnd();
      }
      return normalEnd();
    case Phase::kSave:
      if (opIs(step, "open")) return userFileEnd();
      // A write that fails is undone and reported; so is a close that fails (a file system
      // may report a failed write only then). A read that fails gives the save up, while a
      // read cut short is read on from.
      if (opIs(step, "write") || opIs(step, "close")) return notSavedEnd();
      return either(normalEnd(), notSavedEnd());
    case Phase::kHostFiles:
    case Phase::kLog:  // the run's end is as it was without the log
      return normalEnd();
  }
  return {};
}

// What a run whose one allocation failed may end with. The door and the loader: the end for
// want of memory ("Out of memory (code 8)." on standard error, exit code 1, the screen the door
// drew given back and cleared, the log's line saying so or, when it was the line's own memory
// that failed, none); HUEPUSH and HUEDUMP: the fatal run-time error end with 8. A run that gets
// over it ends as without it: the door and the loader when HUEPUSH ran out in the hand-off, or
// when only the log's line could not be made. Every file whole either way.
std::string judgeMemory(Program program, const World& w, const Outcome& o) {
  if (w.escaped) return "std::bad_alloc left the run";
  std::string wrong = checkFiles(program, o);
  if (!wrong.empty()) return wrong;
  bool door = program == Program::kDoorNew || program == Program::kDoorKnown;
  if (program == Program::kImport || program == Program::kExport) {
    if (o.exit_code == 8 && hue_test_support::endsWithRuntimeErrorLine(o.output, 8)) return {};
    return "not the fatal run-time error end with 8";
  }
  if (!o.row25_blank) return "row 25 not blanked";
  const char* name = door ? "HUEWARD" : "HUELOAD";
  if (!o.log.empty()) {
    if (o.log.find('\n') != o.log.size() - 1) return "not one line in the log";
    if (o.log.find(std::string(" ") + name + " \"") == std::string::npos) {
      return "the log's line does not name the program";
    }
  }
  if (o.exit_code == 1) {
    if (o.error != platform::kOutOfMemoryLine) return "not the line of an end for want of memory";
    if (door && !o.screen_blank) return "the screen was not given back";
    if (!o.log.empty() &&
        o.log.find(" error, exit code 1: Out of memory (code 8). (") == std::string::npos) {
      return "the log's line says another end: " + o.log;
    }
    return {};
  }
  if (o.exit_code != 0) return "exit code " + std::to_string(o.exit_code);
  if (!o.error.empty()) return "a message on standard error at a normal end";
  if (o.commands.size() != 1) return "the colors were not handed off";
  bool push_ran_out =
      o.push_exit == 8 && hue_test_support::endsWithRuntimeErrorLine(o.push_output, 8);
  if (o.push_exit != 0 && !push_ran_out) return "HUEPUSH ended with " + std::to_string(o.push_exit);
  if (!push_ran_out && !o.log.empty()) return "a normal end although an allocation failed";
  if (door && !o.screen_blank) return "the screen was not cleared";
  return {};
}

}  // namespace

// ---- The matrix ---------------------------------------------------------------------------

// The step a fault hits, as the programs judge it: a short transfer on a call that transfers
// nothing is no fault ("noop"); the positioning of a read or write fails as that read or write.
std::string effectiveStep(const std::vector<std::string>& steps, size_t i, const Fault& fault) {
  const std::string& step = steps[i];
  std::string file = step.substr(step.find(' ') + 1);
  bool transfer = opIs(step, "read") || opIs(step, "write") || opIs(step, "append");
  if (fault.short_transfer && !transfer) return "noop " + file;
  if (opIs(step, "seek") && i + 1 < steps.size()) {
    const std::string& next = steps[i + 1];
    if ((opIs(next, "read") || opIs(next, "write")) && next.substr(next.find(' ') + 1) == file) {
      return next.substr(0, next.find(' ')) + " " + file;
    }
  }
  return step;
}

class FaultMatrix : public ::testing::TestWithParam<Program> {};

TEST_P(FaultMatrix, EveryCallFailsOnceWithEveryFault) {
  Program program = GetParam();
  World dry;
  Outcome clean = dry.run(program);
  std::vector<std::string> steps = dry.files.steps;
  ASSERT_FALSE(steps.empty());
  ASSERT_EQ(static_cast<int>(steps.size()), dry.sim.files.calls());
  std::vector<Phase> phases = phasesOf(steps);
  // The fault-free run itself is a normal end.
  Fault none{"none", DosError::kNone, false};
  EXPECT_EQ(judge(program, Phase::kHostFiles, "none", none, clean), "");

  bool verbose = std::getenv("HUE_FAULTS_VERBOSE") != nullptr;
  int failures = 0;
  for (size_t call = 1; call <= steps.size(); ++call) {
    for (const Fault& fault : kFaults) {
      World w;
      w.sim.files.failCall(static_cast<int>(call), fault.code, fault.short_transfer);
      Outcome o = w.run(program);
      std::string step = effectiveStep(steps, call - 1, fault);
      std::string wrong = judge(program, phases[call - 1], step, fault, o);
      if (verbose) {
        std::printf("%s call %zu %-18s fault %-5s -> exit %d push %d out [%s] err [%s]%s%s\n",
                    programName(program), call, step.c_str(), fault.name, o.exit_code, o.push_exit,
                    o.output.c_str(), o.error.c_str(),
                    wrong.empty() ? "" : " WRONG: ", wrong.c_str());
        for (size_t at = 0; !wrong.empty() && at < o.console.size(); at += 80) {
          std::printf("|%s|\n", o.console.substr(at, 80).c_str());
        }
      }
      if (!wrong.empty() && ++failures <= 20) {
        ADD_FAILURE() << programName(program) << ": call " << call << " (" << step
                      << ") failing with " << fault.name << ": " << wrong << "\n  exit "
                      << o.exit_code << ", output [" << o.output << "], error [" << o.error
                      << "], HUEPUSH exit " << o.push_exit << " [" << o.push_output << "]";
      }
    }
  }
  EXPECT_EQ(failures, 0);
}

TEST_P(FaultMatrix, EveryAllocationFailsOnce) {
  Program program = GetParam();
  World dry;
  dry.run(program);
  const long allocations = dry.counted;
  ASSERT_GT(allocations, 0);
  bool verbose = std::getenv("HUE_FAULTS_VERBOSE") != nullptr;
  int failures = 0, memory_ends = 0;
  for (long n = 1; n <= allocations; ++n) {
    World w;
    w.fail_at = n;
    Outcome o = w.run(program);
    std::string wrong = judgeMemory(program, w, o);
    if (o.exit_code != 0) ++memory_ends;
    if (verbose) {
      std::printf("%s allocation %ld -> exit %d push %d out [%s] err [%s] log [%s]%s%s\n",
                  programName(program), n, o.exit_code, o.push_exit, o.output.c_str(),
                  o.error.c_str(), o.log.c_str(), wrong.empty() ? "" : " WRONG: ", wrong.c_str());
    }
    if (!wrong.empty() && ++failures <= 20) {
      ADD_FAILURE() << programName(program) << ": allocation " << n << " of " << allocations
                    << " failing: " << wrong << "\n  exit " << o.exit_code << ", output ["
                    << o.output << "], error [" << o.error << "], HUEPUSH exit " << o.push_exit
                    << " [" << o.push_output << "], log [" << o.log << "]";
    }
  }
  EXPECT_EQ(failures, 0);
  // The failures were made: most allocations end the run.
  EXPECT_GT(memory_ends, allocations / 2);
}

std::string runName(const ::testing::TestParamInfo<Program>& param) {
  switch (param.param) {
    case Program::kDoorNew:
      return "DoorFirstTimeCaller";
    case Program::kDoorKnown:
      return "DoorKnownCaller";
    case Program::kLoader:
      return "Loader";
    case Program::kImport:
      return "Import";
    case Program::kExport:
      return "Export";
  }
  return "";
}

INSTANTIATE_TEST_SUITE_P(Runs, FaultMatrix,
                         ::testing::Values(Program::kDoorNew, Program::kDoorKnown, Program::kLoader,
                                           Program::kImport, Program::kExport),
                         runName);

// Standard output of the export tool fails from its n-th write on (a full disk, a closed
// pipe): every write is checked at once, so the tool ends with the failure's number as its
// exit code whichever write it was, and CONFIG.SL2 is never touched.
TEST(ExportOutput, EveryWriteFailsFromThereOn) {
  const DosError kCodes[] = {DosError::kShortWrite, DosError::kWriteFault, DosError::kAccessDenied};
  int writes = 0;
  for (int n = 1; n <= 64; ++n) {
    World w;
    w.sim.machine.fail_output_from = n;
    Outcome o = w.run(Program::kExport);
    if (o.exit_code == 0) {
      EXPECT_EQ(o.output, "7 15 112 14 11 10 13 9 12 3 14\r\n");
      writes = n - 1;
      break;
    }
    for (DosError code : kCodes) {
      World f;
      f.sim.machine.fail_output_from = n;
      f.sim.machine.fail_output_code = code;
      Outcome fo = f.run(Program::kExport);
      EXPECT_EQ(fo.exit_code, platform::code(code)) << "write " << n;
      EXPECT_EQ(fo.config, hostConfig()) << "write " << n;
    }
  }
  EXPECT_GT(writes, 0) << "the color line was never written in full";
}

// A full disk, a file-size limit and locks another program keeps, on whole runs: the save
// that needs room fails and is reported with HUEWARD.DAT as it was (the colors reached HUEPUSH
// before); a known caller's save in place needs none; a write-back of CONFIG.SL2 cut short by
// the limit is put back and reported, and so is the NODES.SL2 record a tool could not add; a
// user file locked for good ends the lookup with its message and nothing handed off;
// CONFIG.SL2's record locked for a while is waited for.
TEST(FaultCases, AFullDiskAFileSizeLimitAndLocksThatStay) {
  struct Case {
    const char* what;
    Program program;
    std::function<void(World&)> set_up;
    int exit_code;
    const char* console;  // a text the screen must show, or nullptr
    bool handed_off;
    bool stored;                   // HUEPUSH's colors in CONFIG.SL2 (the caller's, or the import's)
    const char* output = nullptr;  // what a tool's standard output must hold, or nullptr
    int push_exit = -1;            // HUEPUSH's exit status in a hand-off (-1: not looked at)
  };
  // Room for the node record HUEPUSH adds to NODES.SL2, and nothing more.
  auto fullDisk = [](World& w) { w.sim.files.setDiskSpace(w.sim.files.bytesUsed() + 128); };
  // No file may grow past 4,096 bytes: CONFIG.SL2 (6,858) cannot be written back whole.
  auto limit4k = [](World& w) { w.sim.files.setFileSizeLimit(4096); };
  // No byte can be written at all: neither NODES.SL2's new record nor the caller's.
  auto limit0 = [](World& w) { w.sim.files.setFileSizeLimit(0); };
  auto lockedDat = [](World& w) { w.sim.files.foreignLock(kDat, 0, int64_t{1} << 40, true); };
  const Case cases[] = {
      {"a new caller on a full disk", Program::kDoorNew, fullDisk, 1,
       "Unable to save your colors in the user data file.", true, true},
      {"a known caller on a full disk", Program::kDoorKnown, fullDisk, 0, nullptr, true, true},
      {"a new caller under a limit of 4,096 bytes", Program::kDoorNew, limit4k, 0, nullptr, true,
       false, nullptr, 101},
      {"a new caller under a limit of 0", Program::kDoorNew, limit0, 1,
       "Unable to save your colors in the user data file.", true, false},
      {"the import under a limit of 4,096 bytes", Program::kImport, limit4k, 101, nullptr, false,
       false},
      {"the import under a limit of 0", Program::kImport, limit0, 2, nullptr, false, false,
       "WRITE Error 101 on file /bbs/NODES.SL2\nI/O Error Code = 101\n"},
      {"the export under a limit of 0", Program::kExport, limit0, 2, nullptr, false, false,
       "WRITE Error 101 on file /bbs/NODES.SL2\nI/O Error Code = 101\n"},
      {"the door, HUEWARD.DAT locked for good", Program::kDoorNew, lockedDat, 1,
       "User data file is locked by another program.", false, false},
      {"the loader, HUEWARD.DAT locked for good", Program::kLoader, lockedDat, 1,
       "User data file is locked by another program.", false, false},
      {"the import, CONFIG.SL2 locked for a while", Program::kImport,
       [](World& w) {
         w.sim.files.foreignLock(kConfig, 0, int64_t{1} << 40, true);
         w.sim.multitasker.on_release = [&w, n = 0]() mutable {
           if (++n == 500) w.sim.files.clearForeignLocks();
         };
       },
       0, nullptr, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    World w;
    c.set_up(w);
    const Bytes dat_before = *w.sim.files.get(kDat);
    const Bytes nodes_before = *w.sim.files.get(kNodes);
    Outcome o = w.run(c.program);
    EXPECT_EQ(o.exit_code, c.exit_code) << o.output << o.error;
    if (c.console) {
      EXPECT_NE(o.console.find(c.console), std::string::npos) << o.console;
    }
    if (c.output) {
      EXPECT_EQ(o.output, c.output);
    }
    if (c.push_exit >= 0) {
      EXPECT_EQ(o.push_exit, c.push_exit) << o.push_output;
    }
    // NODES.SL2 as it was, or with the record a run added whole.
    Bytes nodes = *w.sim.files.get(kNodes);
    EXPECT_TRUE(nodes == nodes_before || nodes.size() == nodes_before.size() + 128) << nodes.size();
    EXPECT_EQ(o.commands.size(), c.handed_off ? 1u : 0u);
    EXPECT_EQ(hostColors(o.config) != kOldColors, c.stored);
    EXPECT_EQ(checkConfig(o, pushedSets(c.program)), "");
    if (c.exit_code != 0 || c.program == Program::kLoader) {
      EXPECT_EQ(o.dat, dat_before);
    }
    if (c.program != Program::kImport) {
      EXPECT_TRUE(o.row25_blank);
    }
  }
}
