// The real programs at the limits the operating system sets: a file-size limit (ulimit -f),
// under which a write fails (the programs ignore SIGXFSZ), and a limit of open files (ulimit
// -n), under which an open fails; and a HUEWARD.DAT the door may not write. Every run ends as
// the guide says, and every file is as it was, or written whole.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/foreign_lock.h"
#include "tests/support/host_files.h"
#include "tests/support/proc_figures.h"
#include "tests/support/process.h"
#include "tests/support/pty.h"
#include "tests/support/pty_program.h"
#include "tests/support/runtime_error.h"
#include "tests/support/temp_dir.h"
#include "tests/support/terminal_screen.h"
#include "tests/support/user_files.h"

namespace {

using namespace hue_test_support;
using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

const std::string kDefaults = "7 15 1 11 14 10 12 13 12 3 14";
const std::string kNotSaved = "Unable to save your colors in the user data file.";
const std::string kHandlesAdvice = "I/O Error Code = 4\n" + ioErrorAdvice(4);

// 78 callers: 4,058 bytes, so that a new caller's record would end 14 bytes past 4,096.
std::vector<CallerColors> seventyEightCallers() {
  std::vector<CallerColors> records;
  for (int i = 0; i < 78; ++i) records.push_back({"CALLER " + std::to_string(i), {4, 5, 6}});
  return records;
}

// What a run may leave in a file: the file as it was, or one whole zero record more (the
// NODES.SL2 record a tool adds for the node count), or exactly these bytes.
struct Expect {
  enum Kind { kSame, kOneZeroRecordMore, kBytes } kind = kSame;
  Bytes bytes{};
};

class Limits : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"HUEWARD", "HUELOAD", "HUEPUSH", "HUEDUMP", "hue-mkhost"}) {
      ASSERT_TRUE(fs::exists(program(name))) << name << " not built";
    }
    door = tmp / "door/";
    host = tmp / "bbs/";
    makeDoorDir(door, {"HUEWARD", "HUELOAD", "HUEPUSH", "HUEDUMP"},
                "; limits\nTest BBS\n\n\n" + kDefaults + "\n");
    writeFile(door + "HUEWARD.DAT", userFileBytes(seventyEightCallers()));
    // Two nodes, but only records 0 and 1 on file: each tool run adds record 2.
    makeHost(host,
             {"--seed", "5", "--node-count", "2", "--node-records", "2", "--delay-method", "3"});
  }

  // The program in the door directory with the host found through SLBBS.
  Launch launch(const std::string& name, std::vector<std::string> args) {
    Launch l;
    l.argv = {door + name};
    l.argv.insert(l.argv.end(), args.begin(), args.end());
    l.env = {{"SLBBS", host}, {"TERM", "dumb"}, {"LC_ALL", "C"}};
    l.unset_env = {"COMSPEC", "LINES", "COLUMNS"};
    l.cwd = tmp.path();
    l.only_given_descriptors = true;  // a limit of open files counts from descriptor 3
    return l;
  }

  std::string dat() const { return door + "HUEWARD.DAT"; }
  std::string config() const { return host + "CONFIG.SL2"; }
  std::string nodes() const { return host + "NODES.SL2"; }

  TempDir tmp;
  std::string door, host;
};

std::string judgeFile(const std::string& name, const Bytes& before, const Bytes& after,
                      const Expect& expect) {
  switch (expect.kind) {
    case Expect::kSame:
      if (after == before) return {};
      return name + " changed (" + std::to_string(before.size()) + " -> " +
             std::to_string(after.size()) + " bytes)";
    case Expect::kOneZeroRecordMore: {
      Bytes grown = before;
      grown.resize(before.size() + kNodeRecordBytes, 0);
      if (after == grown) return {};
      return name + " is not one whole zero record longer (" + std::to_string(after.size()) +
             " bytes)";
    }
    case Expect::kBytes:
      if (after == expect.bytes) return {};
      return name + " is not as it should be (" + std::to_string(after.size()) + " bytes)";
  }
  return {};
}

// Every program under a file-size limit of 0 and of 4,096 bytes (ulimit -f 0 and 4), with
// HUEWARD.DAT of 4,058 bytes, CONFIG.SL2 of 6,858 and NODES.SL2 one record short: nobody is
// killed, each write that would cross the limit fails and is handled as the write error it is,
// and every file is as it was or whole.
TEST_F(Limits, AFileSizeLimitIsAWriteErrorAndLeavesEveryFileWhole) {
  const std::string kDoorNotStored101 = "Your colors could not be stored (code 101).";
  const std::string kDoorNotStored2 = "Your colors could not be stored (code 2).";
  const std::string kNodesReport = "WRITE Error 101 on file " + host + "NODES.SL2";
  struct Case {
    const char* what;
    const char* program;
    std::vector<std::string> args;
    std::string input;
    uint64_t limit_bytes;
    int exit_code;
    std::vector<std::string> shown;  // texts the output holds, in this order
    Expect dat, config, nodes;
  };
  const Bytes empty = emptyUserFile();
  const Case cases[] = {
      // HUEPUSH in the hand-off cannot add the node record; the save cannot append.
      {"the door's save, a new caller, -f 0",
       "HUEWARD",
       {"/UNEW_CALLER"},
       "\x1b",
       0,
       1,
       {kNodesReport, kDoorNotStored2, kNotSaved},
       {},
       {},
       {}},
      // HUEPUSH adds the node record but its write-back crosses 4,096 and is put back; the
      // new record would cross it too.
      {"the door's save, a new caller, -f 4",
       "HUEWARD",
       {"/UNEW_CALLER"},
       "\x1b",
       4096,
       1,
       {"Runtime error 101 at ", kDoorNotStored101, kNotSaved},
       {},
       {},
       {Expect::kOneZeroRecordMore}},
      // A known caller's record is written in place, below the limit.
      {"the door's save, a known caller, -f 4",
       "HUEWARD",
       {"/UCALLER_5"},
       "\x1b",
       4096,
       0,
       {kDoorNotStored101},
       {},
       {},
       {Expect::kOneZeroRecordMore}},
      {"/X, -f 0",
       "HUEWARD",
       {"/X"},
       "",
       0,
       1,
       {"Unable to open user file for writing."},
       {},
       {},
       {}},
      {"/X, -f 4", "HUEWARD", {"/X"}, "", 4096, 0, {}, {Expect::kBytes, empty}, {}, {}},
      {"HUEPUSH, -f 0",
       "HUEPUSH",
       {},
       "1 2 3 4 5 6 7 8 9 10 11\n",
       0,
       2,
       {kNodesReport, "I/O Error Code = 101"},
       {},
       {},
       {}},
      {"HUEPUSH, -f 4",
       "HUEPUSH",
       {},
       "1 2 3 4 5 6 7 8 9 10 11\n",
       4096,
       101,
       {"Runtime error 101 at "},
       {},
       {},
       {Expect::kOneZeroRecordMore}},
      {"HUEDUMP, -f 0",
       "HUEDUMP",
       {},
       "",
       0,
       2,
       {kNodesReport, "I/O Error Code = 101"},
       {},
       {},
       {}},
      {"HUEDUMP, -f 4",
       "HUEDUMP",
       {},
       "",
       4096,
       0,
       {"7 15 112 14 11 10 13 9 12 3 14\r\n"},
       {},
       {},
       {Expect::kOneZeroRecordMore}},
  };
  const Bytes dat_before = readFile(dat()), config_before = readFile(config()),
              nodes_before = readFile(nodes());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    writeFile(dat(), dat_before);
    writeFile(config(), config_before);
    writeFile(nodes(), nodes_before);
    Launch l = launch(c.program, c.args);
    l.limits = {{RLIMIT_FSIZE, c.limit_bytes}};
    Result r = run(l, c.input, 30'000);
    EXPECT_EQ(r.signal, 0) << "ended by signal " << r.signal;
    EXPECT_EQ(r.code, c.exit_code) << r.output;
    size_t at = 0;
    for (const std::string& text : c.shown) {
      size_t found = r.output.find(text, at);
      EXPECT_NE(found, std::string::npos) << "\"" << text << "\" not in\n" << r.output;
      if (found != std::string::npos) at = found + text.size();
    }
    EXPECT_EQ(judgeFile("HUEWARD.DAT", dat_before, readFile(dat()), c.dat), "");
    EXPECT_EQ(judgeFile("CONFIG.SL2", config_before, readFile(config()), c.config), "");
    EXPECT_EQ(judgeFile("NODES.SL2", nodes_before, readFile(nodes()), c.nodes), "");
  }
  // /X where there is no HUEWARD.DAT yet: it cannot write the new file, says so, and leaves
  // no file of no bytes behind.
  fs::remove(dat());
  Launch l = launch("HUEWARD", {"/X"});
  l.limits = {{RLIMIT_FSIZE, 0}};
  Result r = run(l, "", 30'000);
  EXPECT_EQ(r.code, 1) << r.output;
  EXPECT_NE(r.output.find("Unable to open user file for writing."), std::string::npos);
  EXPECT_FALSE(fs::exists(dat()));
}

// HUEWARD.LOG 10 bytes short of a file-size limit of 4,096, its last line cut short by an earlier
// run: the door's line would cross the limit and is not written, not even in part; the next run,
// without the limit, puts its line on a line of its own; every line begins with its date.
TEST_F(Limits, ALogLineThatWouldCrossTheLimitIsNotWrittenAtAll) {
  const std::string cut = "2027-01-02T03:04:05 node 2 HUE";
  std::string log;
  while (log.size() + 100 < 4086 - cut.size()) {
    log += "2027-01-02T03:04:05 node 1 HUEWARD \"CALLER 1\" caller gone (1 s)\n";
  }
  std::string padding(4086 - cut.size() - log.size() - 56, 'X');
  log += "2027-01-02T03:04:05 node 1 HUEWARD \"" + padding + "\" caller gone (1 s)\n" + cut;
  ASSERT_EQ(log.size(), 4086u);
  writeText(door + "HUEWARD.LOG", log);

  Launch l = launch("HUEWARD", {"/UCALLER_5", "/O3"});
  l.limits = {{RLIMIT_FSIZE, 4096}};
  Result r = run(l, "", 30'000);
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.code, 0) << r.output;
  EXPECT_EQ(readText(door + "HUEWARD.LOG"), log);

  r = run(launch("HUEWARD", {"/UCALLER_5", "/O3"}), "", 30'000);
  EXPECT_EQ(r.code, 0) << r.output;
  const std::string after = readText(door + "HUEWARD.LOG");
  ASSERT_EQ(after.substr(0, log.size()), log);
  EXPECT_TRUE(std::regex_match(
      after.substr(log.size()),
      std::regex("\n[-0-9T:]{19} node 3 HUEWARD \"CALLER 5\" caller gone \\(\\d+ s\\)\n")))
      << after.substr(log.size());
  std::istringstream lines(after);
  for (std::string line; std::getline(lines, line);) {
    EXPECT_TRUE(std::regex_search(line, std::regex("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d ")))
        << line;
  }
}

// What a caller's terminal shows after the output, row after row (a wrapped line reads on).
std::string screenText(const std::string& output) {
  TerminalScreen screen;
  screen.feed(output);
  std::string text;
  for (int row = 1; row <= 25; ++row) text += screen.rowText(row);
  return text;
}

// Reads the child's output until it holds text (or guard_ms pass); true when it does.
bool awaitOutput(Process& child, const std::string& text, int guard_ms = 20'000) {
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(guard_ms);
  std::string chunk;
  while (child.output().find(text) == std::string::npos) {
    if (std::chrono::steady_clock::now() > until || !child.readSome(chunk, 50)) return false;
  }
  return true;
}

// A limit of open files low enough that the program's next file cannot be opened. HUEPUSH and
// HUEDUMP hold CONFIG.SL2 open while they open NODES.SL2, so a limit of 4 descriptors (0, 1, 2
// and CONFIG.SL2's) fails that one from the start. HUEWARD and HUELOAD never hold two files
// open, and the system's loader needs a descriptor of its own before the program runs, so no
// limit set at the start can fail their second file alone: the limit is lowered to 3 while they
// run, the door's once the editor is up (its save is the file that fails), the loader's while it
// waits for a lock on HUEWARD.DAT (the file it holds; what fails is the shell of its hand-off).
// No run reports a missing file; every file is as it was.
TEST_F(Limits, OutOfFileHandlesIsNeverAMissingFile) {
#ifdef __SANITIZE_ADDRESS__
  // The sanitizers' runtime opens files of its own (the process's memory map, to check a
  // pointer's type) and takes a run that has no descriptor left for a broken one.
  GTEST_SKIP() << "the sanitizers need descriptors of their own; the normal build runs this";
#endif
  struct Case {
    const char* what;
    const char* program;
    std::vector<std::string> args;
    std::string input;
    std::optional<uint64_t> start_limit;  // set when the program starts
    std::string lower_when_shown;         // else lowered to 3 once the output holds this
    bool foreign_lock_on_dat;             // another program holds HUEWARD.DAT until lowered
    int exit_code;
    std::vector<std::string> shown;  // texts the output holds (the door's: its screen)
    bool runtime_error_4;            // ends with the fatal line of code 4
  };
  const Case cases[] = {
      {"HUEPUSH: NODES.SL2",
       "HUEPUSH",
       {},
       "1 2 3 4 5 6 7 8 9 10 11\n",
       4,
       "",
       false,
       4,
       {kHandlesAdvice},
       true},
      {"HUEDUMP: NODES.SL2", "HUEDUMP", {}, "", 4, "", false, 4, {kHandlesAdvice}, true},
      {"HUEWARD: the save",
       "HUEWARD",
       {"/UNEW_CALLER"},
       "\x1b",
       std::nullopt,
       "Normal Text",
       false,
       1,
       {"Unable to open user data file: too many open files (code 4)."},
       false},
      {"HUELOAD: its hand-off",
       "HUELOAD",
       {"CALLER_5"},
       "",
       std::nullopt,
       "",
       true,
       0,
       {"Updating colors..."},
       false},
  };
  const Bytes dat_before = readFile(dat()), config_before = readFile(config()),
              nodes_before = readFile(nodes());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Launch l = launch(c.program, c.args);
    if (c.start_limit) l.limits = {{RLIMIT_NOFILE, *c.start_limit}};
    std::optional<ForeignLock> holder;
    if (c.foreign_lock_on_dat) holder.emplace(dat(), LockKind::kClassic, LockMode::kWrite, 0, 0);
    Process child(l);
    if (!c.lower_when_shown.empty()) {
      ASSERT_TRUE(awaitOutput(child, c.lower_when_shown)) << child.output();
      ASSERT_TRUE(child.limit({RLIMIT_NOFILE, 3}));
    }
    if (holder) {
      // Once the loader has HUEWARD.DAT open it waits for the lock.
      ASSERT_TRUE(waitUntil([&] { return hasOpen(child.pid(), dat()); })) << child.output();
      ASSERT_TRUE(child.limit({RLIMIT_NOFILE, 3}));
      holder->release();
    }
    child.write(c.input);
    int code = child.wait(30'000);
    EXPECT_EQ(code, c.exit_code) << child.output();
    std::string shown =
        std::string(c.program) == "HUEWARD" ? screenText(child.output()) : child.output();
    for (const std::string& text : c.shown) {
      EXPECT_NE(shown.find(text), std::string::npos) << shown;
    }
    if (c.runtime_error_4) {
      EXPECT_TRUE(endsWithRuntimeErrorLine(child.output(), 4)) << child.output();
    }
    for (const char* missing : {"Could not open CONFIG File", "Unable to open user data file.",
                                "Cannot open HUEWARD.CFG file, or not enough"}) {
      EXPECT_EQ(child.output().find(missing), std::string::npos) << child.output();
    }
    EXPECT_EQ(readFile(dat()), dat_before);
    EXPECT_EQ(readFile(config()), config_before);
    EXPECT_EQ(readFile(nodes()), nodes_before);
  }
}

// A HUEWARD.DAT the BBS's user may read but not write (as make install leaves it without an
// owner): the door refuses at once with "Unable to open user data file." and exit code 1, and
// the editor never appears (no heading, no item); the caller has chosen nothing that is lost.
// The loader, which only reads the file, goes on.
TEST_F(Limits, AUserFileTheDoorCannotWriteIsRefusedBeforeTheEditor) {
  const Bytes before = readFile(dat()), config_before = readFile(config());
  ASSERT_EQ(::chmod(dat().c_str(), 0444), 0);
  Result r = run(launch("HUEWARD", {"/UCALLER_5"}), "\x1b", 30'000);
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.output.find("Unable to open user data file."), std::string::npos) << r.output;
  for (const char* editor : {"Test BBS", "Normal Text", "Prompt"}) {
    EXPECT_EQ(r.output.find(editor), std::string::npos) << editor << " drawn:\n" << r.output;
  }
  EXPECT_EQ(readFile(config()), config_before);  // nothing handed off
  r = run(launch("HUELOAD", {"CALLER_5"}), "", 30'000);
  EXPECT_EQ(r.code, 0);
  EXPECT_NE(r.output.find("Updating colors..."), std::string::npos) << r.output;
  ASSERT_EQ(::chmod(dat().c_str(), 0644), 0);
  EXPECT_EQ(readFile(dat()), before);
}

// A limit of the address space (ulimit -v) at every step of 8 KB from the least that the
// system's loader needs up to the least the program runs under as without a limit: each
// program ends as without a limit or as it documents an end for want of memory — HUEWARD and
// HUELOAD with "out of memory (code 8)" and exit code 1 (the door's screen given back first,
// so that the line stays), HUEPUSH and HUEDUMP with the fatal run-time error line of 8 and exit
// code 8 — never by a signal, an abort or an internal error, and every file is as it was or
// written whole. Not under the sanitizers, whose runtime takes a large address space of its
// own.
TEST_F(Limits, ShortOfMemoryEveryProgramEndsAsItDocuments) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "the sanitizers' runtime does not run in a small address space; the normal "
                  "build runs this";
#endif
  constexpr uint64_t kStepKb = 8;
  struct Case {
    const char* program;
    std::vector<std::string> args;
    std::string input;
    std::vector<uint8_t> stored;  // the colors it may leave in CONFIG.SL2
    bool tool;                    // HUEPUSH or HUEDUMP: the fatal end
  };
  const Case cases[] = {
      {"HUEWARD", {"/UNEW_CALLER"}, "\x1b", {7, 15, 1, 11, 14, 10, 12, 13, 12, 3, 14}, false},
      {"HUELOAD", {"CALLER_5"}, "", {4, 5, 6, 0, 0, 0, 0, 0, 0, 0, 0}, false},
      {"HUEPUSH", {}, "1 2 3 4 5 6 7 8 9 10 11\n", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, true},
      {"HUEDUMP", {}, "", {}, true},
  };
  const Bytes dat_before = readFile(dat()), config_before = readFile(config()),
              nodes_before = readFile(nodes());
  const HostColors old_colors = hostColors(config_before);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    auto runAt = [&](uint64_t limit_kb) {
      writeFile(dat(), dat_before);
      writeFile(config(), config_before);
      writeFile(nodes(), nodes_before);
      Launch l = launch(c.program, c.args);
      if (limit_kb > 0) l.limits = {{RLIMIT_AS, limit_kb * 1024}};
      return run(l, c.input, 30'000);
    };
    enum class End { kRefused, kNormal, kOutOfMemory };
    // How the run ended, or what is wrong with it.
    auto judge = [&](const Result& r, End& end) -> std::string {
      if (r.signal != 0) return "ended by signal " + std::to_string(r.signal);
      // The system's loader, or exec, could not map the program: exit status 127.
      if (r.code == 127) {
        end = End::kRefused;
        return {};
      }
      UserFileView view = readUserFile(readFile(dat()));
      if (!view.countProblem(true).empty()) return "HUEWARD.DAT: " + view.countProblem(true);
      size_t old_records = readUserFile(dat_before).records.size();
      if (view.records.size() != old_records &&
          !(view.records.size() == old_records + 1 && view.records.back().name == "NEW CALLER")) {
        return "HUEWARD.DAT holds " + std::to_string(view.records.size()) + " records";
      }
      Bytes config_after = readFile(config());
      HostColors colors = hostColors(config_after);
      bool stored = !c.stored.empty() &&
                    std::equal(c.stored.begin(), c.stored.end(), colors.begin(), colors.end());
      if (config_after.size() != config_before.size() || (colors != old_colors && !stored) ||
          !otherBytesDiffer(config_before, config_after).empty()) {
        return "CONFIG.SL2 is not whole";
      }
      std::string nodes_wrong = judgeFile("NODES.SL2", nodes_before, readFile(nodes()), {});
      if (!nodes_wrong.empty() &&
          !judgeFile("NODES.SL2", nodes_before, readFile(nodes()), {Expect::kOneZeroRecordMore})
               .empty()) {
        return nodes_wrong;
      }
      if (r.code == 0) {
        end = End::kNormal;
        return {};
      }
      end = End::kOutOfMemory;
      if (c.tool) {
        if (r.code == 8 && endsWithRuntimeErrorLine(r.output, 8)) return {};
      } else if (r.code == 1 && r.output.find("ut of memory (code 8)") != std::string::npos) {
        // What the terminal shows at the end: the screen given back, and the line.
        TerminalScreen screen;
        screen.feed(r.output);
        for (int row = 1; row <= 25; ++row) {
          std::string text = screen.rowText(row);
          if (text.find_first_not_of(' ') != std::string::npos &&
              text.find("ut of memory (code 8)") == std::string::npos) {
            return "the screen not given back: row " + std::to_string(row) + " shows " + text;
          }
        }
        return {};
      }
      return "exit code " + std::to_string(r.code);
    };

    // The least limit the program runs under as without one (in steps of kStepKb).
    uint64_t low = 0, high = 64 * 1024;
    End end = End::kRefused;
    Result r = runAt(high);
    ASSERT_EQ(judge(r, end), "") << r.output;
    ASSERT_EQ(end, End::kNormal) << r.output;
    while (high - low > kStepKb) {
      uint64_t middle = (low + high) / 2 / kStepKb * kStepKb;
      r = runAt(middle);
      std::string wrong = judge(r, end);
      (wrong.empty() && end == End::kNormal ? high : low) = middle;
    }
    // From there down to where the system's loader refuses: every run is the program's own.
    int memory_ends = 0, wrong_runs = 0;
    bool refused = false;
    std::vector<uint64_t> short_limits;  // where the run ended for want of memory
    for (uint64_t limit = high - kStepKb; limit > 0 && !refused; limit -= kStepKb) {
      r = runAt(limit);
      std::string wrong = judge(r, end);
      if (wrong.empty() && end == End::kRefused) refused = true;
      if (wrong.empty() && end == End::kOutOfMemory) {
        ++memory_ends;
        short_limits.push_back(limit);
      }
      if (!wrong.empty() && ++wrong_runs <= 5) {
        ADD_FAILURE() << "under " << limit << " KB: " << wrong << "\n" << r.output;
      }
    }
    EXPECT_EQ(wrong_runs, 0);
    EXPECT_TRUE(refused) << "the system's loader never refused";
    EXPECT_GT(memory_ends, 0) << "no limit ran short between the loader and a normal run";
    if (std::string(c.program) != "HUEWARD") continue;
    // The door on a caller's terminal, under the limits just short of a normal run (where it
    // runs out with its screen drawn): the terminal's modes given back, the screen cleared,
    // the line on it.
    const struct termios found = freshTerminalModes();
    int on_terminal = 0;
    for (uint64_t limit : short_limits) {
      if (limit + 128 < high) break;
      writeFile(dat(), dat_before);
      Launch l = launch(c.program, c.args);
      l.limits = {{RLIMIT_AS, limit * 1024}};
      PtyProgram caller(l);
      // ESC once the editor waits for it (a key sent after the end would be echoed by the
      // terminal the door gave back).
      caller.pumpUntil(
          [&] { return caller.screen().anywhere("Normal Text") || caller.process().exited(); });
      if (!caller.process().exited()) caller.send("\x1b");
      int status = caller.finish();
      struct termios after;
      ASSERT_EQ(::tcgetattr(caller.terminal(), &after), 0);
      EXPECT_TRUE(sameTerminalModes(after, found)) << "under " << limit << " KB: left raw";
      EXPECT_EQ(readUserFile(readFile(dat())).countProblem(true), "");
      if (status == 0) continue;
      ++on_terminal;
      EXPECT_EQ(status, 1) << "under " << limit << " KB";
      for (int row = 1; row <= 25; ++row) {
        std::string text = caller.screen().rowText(row);
        EXPECT_TRUE(text.find_first_not_of(' ') == std::string::npos ||
                    text.find("Out of memory (code 8).") != std::string::npos)
            << "under " << limit << " KB, row " << row << ": " << text;
      }
      EXPECT_TRUE(caller.screen().anywhere("Out of memory (code 8)."))
          << "under " << limit << " KB";
    }
    EXPECT_GT(on_terminal, 0) << "no run on a terminal ran short";
  }
}

}  // namespace
