// HUELOAD as a real program: every end with its texts on their channels and its exit code, the
// hand-off line as a recording interpreter receives it, the real HUEPUSH storing a known
// caller's colors, and lookups while doors save their records at the same time.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <memory>

#include "tests/support/host_files.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/user_files.h"

namespace {

using namespace hue_test_support;
using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

const std::string kSyntax = "Syntax:\n  hueload USER_NAME\n  hueload /?\n  hueload /R\n";
const std::string kDefaults = "7 15 1 11 14 10 12 13 12 3 14";
const std::string kOwl = "1 2 3 4 5 6 7 8 9 10 11";

class LoaderProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(door);
    makeDoorDir(door, {"HUELOAD", "HUEWARD", "HUEPUSH"}, "Loader test\n\n\n" + kDefaults + "\n");
    dat = userFileBytes({{"NIGHT OWL", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}}});
    writeFile(door + "/HUEWARD.DAT", dat);
    // The interpreter records its two arguments, one per line.
    writeText(comspec, "#!/bin/sh\nprintf '%s\\n%s\\n' \"$1\" \"$2\" >> \"$HUE_RECORD\"\n");
    fs::permissions(comspec, fs::perms::owner_all);
  }

  struct Outcome {
    int code;
    std::string out, err, record;
  };
  // Runs HUELOAD with a recording interpreter; standard output and error apart.
  Outcome load(std::vector<std::string> args, const std::string& record_name = "record") {
    Launch l;
    l.argv = {door + "/HUELOAD"};
    l.argv.insert(l.argv.end(), args.begin(), args.end());
    l.cwd = tmp.path();
    l.out = Stream::file(tmp / (record_name + ".out"));
    l.err = Stream::pipe();
    l.env = {{"COMSPEC", comspec}, {"HUE_RECORD", tmp / record_name}, {"LC_ALL", "C"}};
    Result r = run(l);
    return Outcome{r.code, readText(l.out.path), r.error, readText(tmp / record_name)};
  }

  static std::string line(const std::string& numbers, const std::string& dir) {
    return "-c\necho " + numbers + " | " + dir + "/HUEPUSH\n";
  }

  TempDir tmp;
  std::string door = tmp / "door";
  std::string comspec = tmp / "comspec";
  Bytes dat;
};

TEST_F(LoaderProgram, EveryEndWithItsTextsChannelsAndHandOff) {
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string err;      // standard error exactly
    std::string console;  // a text the console shows on standard output
    std::string numbers;  // the colors handed off; empty for no hand-off
  };
  const Case cases[] = {
      {{}, 0, "Not enough arguments!\n\n" + kSyntax, "", ""},
      {{"/?"}, 0, kSyntax, "", ""},
      {{"/R"}, 0, "", "Resetting colors...\n\r", kDefaults},
      {{"/r", "/?"}, 0, "", "Resetting colors...\n\r", kDefaults},
      {{"night_owl", "/Reset"}, 0, "", "Resetting colors...\n\r", kDefaults},
      {{"night_owl"}, 0, "", "Updating colors...\n\r", kOwl},
      {{"NIGHT_OWL"}, 0, "", "Updating colors...\n\r", kOwl},
      {{"night", "owl"}, 0, "", "Updating colors...\n\r", kDefaults},  // looks up NIGHT
      {{"stranger"}, 0, "", "Updating colors...\n\r", kDefaults},
  };
  int n = 0;
  for (const Case& c : cases) {
    std::string name = "record" + std::to_string(n++);
    Outcome o = load(c.args, name);
    std::string label = c.args.empty() ? "(none)" : c.args[0];
    EXPECT_EQ(o.code, c.code) << label;
    EXPECT_EQ(o.err, c.err) << label;
    if (!c.console.empty()) {
      EXPECT_NE(o.out.find(c.console), std::string::npos) << label << ": " << o.out;
    }
    EXPECT_EQ(o.record, c.numbers.empty() ? "" : line(c.numbers, door)) << label;
    EXPECT_EQ(readFile(door + "/HUEWARD.DAT"), dat) << label;
  }
}

TEST_F(LoaderProgram, ConfigurationAndUserFileFailures) {
  fs::remove(door + "/HUEWARD.DAT");
  Outcome missing_dat = load({"night_owl"});
  EXPECT_EQ(missing_dat.code, 1);
  EXPECT_EQ(missing_dat.err, "");
  EXPECT_NE(missing_dat.out.find("Unable to open user data file.\n\r"), std::string::npos);
  EXPECT_EQ(missing_dat.record, "");
  EXPECT_FALSE(fs::exists(door + "/HUEWARD.DAT"));

  // /R needs no user file.
  Outcome reset = load({"/R"}, "reset");
  EXPECT_EQ(reset.code, 0);
  EXPECT_EQ(reset.record, line(kDefaults, door));

  fs::remove(door + "/HUEWARD.CFG");
  Outcome missing_cfg = load({"/R"}, "cfg");
  EXPECT_EQ(missing_cfg.code, 1);
  EXPECT_EQ(missing_cfg.err, "Cannot open HUEWARD.CFG file, or not enough\nlines in file.\n");
  EXPECT_EQ(missing_cfg.record, "");
}

// Standard output a pipe or a file (a sysop's script reading HUELOAD's lines,
// `SLBBS=/nowhere HUELOAD bob | od -c`): its lines and what HUEPUSH printed, nothing else, no
// positioning and no escape sequence, with the user file and without it, after a hand-off that
// worked and after one that failed.
TEST_F(LoaderProgram, IntoAPipeOrAFileOnlyItsLines) {
  struct Case {
    const char* name;
    bool with_file, hand_off_fails, into_file;
    int code;
    std::string output;
  };
  const Case cases[] = {
      {"a pipe", true, false, false, 0, "Updating colors...\n\r"},
      {"a pipe, the hand-off failed", true, true, false, 0,
       "Updating colors...\n\rCould not open CONFIG File\n"},
      {"a file, the hand-off failed", true, true, true, 0,
       "Updating colors...\n\rCould not open CONFIG File\n"},
      {"a pipe, no HUEWARD.DAT", false, false, false, 1, "Unable to open user data file.\n\r"},
      {"a file, no HUEWARD.DAT", false, false, true, 1, "Unable to open user data file.\n\r"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(door + "/HUEWARD.DAT", dat);
    if (!c.with_file) fs::remove(door + "/HUEWARD.DAT");
    Launch l;
    l.argv = {door + "/HUELOAD", "bob"};
    l.cwd = tmp.path();
    l.out = c.into_file ? Stream::file(tmp / "lines.out") : Stream::pipe();
    l.env = {{"LANG", "C.UTF-8"}, {"SLBBS", "/nowhere"}};
    if (c.hand_off_fails) {
      l.unset_env = {"COMSPEC"};  // /bin/sh runs the real HUEPUSH, which finds no CONFIG.SL2
    } else {
      l.env["COMSPEC"] = "/bin/true";
    }
    Result r = run(l);
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(c.into_file ? readText(l.out.path) : r.output, c.output);
  }
}

// HUEWARD.LOG: a line for each run when it is a file; as a FIFO nobody reads, a directory,
// read-only or a symbolic link to another file, nothing written and every end as without it.
TEST_F(LoaderProgram, TheLogGetsALineOrIsLeftAlone) {
  writeText(door + "/hueward.log", "");
  EXPECT_EQ(load({"night_owl"}).code, 0);
  EXPECT_EQ(load({"/R"}, "reset").code, 0);
  std::string log = readText(door + "/hueward.log");
  EXPECT_NE(log.find(" node - HUELOAD \"NIGHT OWL\" colors handed off ("), std::string::npos)
      << log;
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2) << log;
  fs::remove(door + "/hueward.log");

  writeText(door + "/OTHER.TXT", "another file\n");
  for (int kind = 0; kind < 4; ++kind) {
    SCOPED_TRACE(kind);
    fs::remove_all(door + "/HUEWARD.LOG");
    if (kind == 3) fs::create_symlink(door + "/OTHER.TXT", door + "/HUEWARD.LOG");
    if (kind == 0) {
      ASSERT_EQ(::mkfifo((door + "/HUEWARD.LOG").c_str(), 0666), 0);
    }
    if (kind == 1) fs::create_directory(door + "/HUEWARD.LOG");
    if (kind == 2) {
      writeText(door + "/HUEWARD.LOG", "kept\n");
      fs::permissions(door + "/HUEWARD.LOG", fs::perms::owner_read);
    }
    Outcome found = load({"night_owl"}, "found" + std::to_string(kind));
    EXPECT_EQ(found.code, 0);
    EXPECT_EQ(found.record, line(kOwl, door));
    fs::rename(door + "/HUEWARD.DAT", door + "/HUEWARD.OLD");
    EXPECT_EQ(load({"night_owl"}, "missing" + std::to_string(kind)).code, 1);
    fs::rename(door + "/HUEWARD.OLD", door + "/HUEWARD.DAT");
    if (kind == 2) {
      EXPECT_EQ(readText(door + "/HUEWARD.LOG"), "kept\n");
    }
  }
  EXPECT_EQ(readText(door + "/OTHER.TXT"), "another file\n");
}

TEST_F(LoaderProgram, DefaultsAreHandedOffAsParsed) {
  writeText(door + "/HUEWARD.CFG", "Loader test\n\n\n300 -1 7 7 7 7 7 7 7 7 7\n");
  Outcome o = load({"someone_new"});
  EXPECT_EQ(o.code, 0);
  EXPECT_EQ(o.record, line("300 -1 7 7 7 7 7 7 7 7 7", door));
}

TEST_F(LoaderProgram, AnOverlongProgramDirectoryIsRefused) {
  std::string deep = tmp / std::string(70, 'd');
  fs::create_directories(deep);
  fs::copy_file(program("HUELOAD"), deep + "/HUELOAD");
  Launch l;
  l.argv = {deep + "/HUELOAD", "/R"};
  Result r = run(l);
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.output, "Program directory too long (at most 68 characters): " + deep + "/\n");
}

TEST_F(LoaderProgram, TheRealHuepushStoresAKnownCallersColors) {
  std::string host = tmp / "bbs";
  makeHost(host, {"--seed", "5", "--node-count", "1"});
  Bytes before = readFile(host + "/CONFIG.SL2");
  Launch l;
  l.argv = {door + "/HUELOAD", "night_owl"};
  l.cwd = tmp.path();
  l.unset_env = {"COMSPEC"};
  l.env = {{"SLBBS", host}};
  Result r = run(l);
  EXPECT_EQ(r.code, 0) << r.output;
  EXPECT_EQ(readFile(host + "/CONFIG.SL2"),
            withHostColors(before, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
}

TEST_F(LoaderProgram, LookupsWhileDoorsSaveAlwaysFindAKnownCaller) {
  constexpr int kRounds = 3, kDoors = 16, kLoaders = 16;
  for (int round = 0; round < kRounds; ++round) {
    std::vector<std::unique_ptr<Process>> doors, loaders;
    for (int i = 0; i < kDoors; ++i) {
      Launch d;
      d.argv = {door + "/HUEWARD", "/Ucaller_" + std::to_string(round) + "_" + std::to_string(i)};
      d.cwd = tmp.path();
      d.out = Stream::null();
      d.err = Stream::pipe();
      d.env = {{"COMSPEC", "/bin/true"}};
      doors.push_back(std::make_unique<Process>(d));
      doors.back()->closeInput();  // the caller is gone at once: the door saves and ends
    }
    for (int i = 0; i < kLoaders; ++i) {
      Launch l;
      l.argv = {door + "/HUELOAD", "night_owl"};
      l.cwd = tmp.path();
      l.out = Stream::null();
      l.err = Stream::pipe();
      l.env = {{"COMSPEC", comspec}, {"HUE_RECORD", tmp / ("load" + std::to_string(i))}};
      loaders.push_back(std::make_unique<Process>(l));
    }
    for (auto& c : doors) EXPECT_EQ(c->wait(), 0);
    for (int i = 0; i < kLoaders; ++i) {
      EXPECT_EQ(loaders[i]->wait(), 0);
      std::string record = tmp / ("load" + std::to_string(i));
      EXPECT_EQ(readText(record), line(kOwl, door)) << "round " << round << " loader " << i;
      fs::remove(record);
    }
  }
  UserFileView after = readUserFile(readFile(door + "/HUEWARD.DAT"));
  EXPECT_EQ(after.count, 1 + kRounds * kDoors);
  EXPECT_EQ(after.countProblem(true), "");
}

}  // namespace
