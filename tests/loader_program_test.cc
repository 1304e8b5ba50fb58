// HUELOAD as a real program: every end with its texts on their channels and its exit code, the
// hand-off line as a recording interpreter receives it, the real HUEPUSH storing a known
// caller's colors, and lookups while doors save their records at the same time.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "tests/child_process.h"

namespace {

using namespace hue_test_support;
using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

const std::string kSyntax = "Syntax:\n  hueload USER_NAME\n  hueload /?\n  hueload /R\n";
const std::string kDefaults = "7 15 1 11 14 10 12 13 12 3 14";
const std::string kOwl = "1 2 3 4 5 6 7 8 9 10 11";

Bytes userFile(const std::vector<std::pair<std::string, std::vector<int8_t>>>& records) {
  Bytes bytes = {static_cast<uint8_t>(records.size()), 0};
  for (const auto& [name, colors] : records) {
    Bytes r(52, 0);
    std::copy(name.begin(), name.end(), r.begin());
    for (size_t i = 0; i < colors.size(); ++i) r[41 + i] = static_cast<uint8_t>(colors[i]);
    bytes.insert(bytes.end(), r.begin(), r.end());
  }
  return bytes;
}

class LoaderProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(door);
    for (const char* name : {"HUELOAD", "HUEWARD", "HUEPUSH"}) {
      fs::copy_file(program(name), door + "/" + name, fs::copy_options::overwrite_existing);
    }
    writeText(door + "/HUEWARD.CFG", "Loader test\n\n\n" + kDefaults + "\n");
    dat = userFile({{"NIGHT OWL", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}}});
    writeBytes(door + "/HUEWARD.DAT", dat);
    // The interpreter records its two arguments, one per line.
    writeText(comspec, "#!/bin/sh\nprintf '%s\\n%s\\n' \"$1\" \"$2\" >> \"$HUE_RECORD\"\n");
    fs::permissions(comspec, fs::perms::owner_all);
  }

  static void writeText(const std::string& path, const std::string& s) {
    writeBytes(path, Bytes(s.begin(), s.end()));
  }
  static std::string readText(const std::string& path) {
    Bytes b = readBytes(path);
    return std::string(b.begin(), b.end());
  }

  struct Outcome {
    int code;
    std::string out, err, record;
  };
  // Runs HUELOAD with a recording interpreter; standard output and error apart.
  Outcome load(std::vector<std::string> args, const std::string& record_name = "record") {
    Spawn s;
    s.argv = {door + "/HUELOAD"};
    s.argv.insert(s.argv.end(), args.begin(), args.end());
    s.cwd = tmp.path();
    s.stdout_path = tmp / (record_name + ".out");
    s.env = {{"COMSPEC", comspec}, {"HUE_RECORD", tmp / record_name}, {"LC_ALL", "C"}};
    Result r = run(s);
    return Outcome{r.code, readText(*s.stdout_path), r.output, readText(tmp / record_name)};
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
    EXPECT_EQ(readBytes(door + "/HUEWARD.DAT"), dat) << label;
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
  Spawn s;
  s.argv = {deep + "/HUELOAD", "/R"};
  Result r = run(s);
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.output, "Program directory too long (at most 68 characters): " + deep + "/\n");
}

TEST_F(LoaderProgram, TheRealHuepushStoresAKnownCallersColors) {
  std::string host = tmp / "bbs";
  makeHost(host, {"--seed", "5", "--node-count", "1"});
  Bytes before = readBytes(host + "/CONFIG.SL2");
  Spawn s;
  s.argv = {door + "/HUELOAD", "night_owl"};
  s.cwd = tmp.path();
  s.unset_env = {"COMSPEC"};
  s.env = {{"SLBBS", host}};
  Result r = run(s);
  EXPECT_EQ(r.code, 0) << r.output;
  Bytes after = readBytes(host + "/CONFIG.SL2");
  ASSERT_EQ(after.size(), before.size());
  for (int i = 0; i < 11; ++i) before[2147 + i] = static_cast<uint8_t>(i + 1);
  EXPECT_EQ(after, before);
}

TEST_F(LoaderProgram, LookupsWhileDoorsSaveAlwaysFindAKnownCaller) {
  constexpr int kRounds = 3, kDoors = 16, kLoaders = 16;
  for (int round = 0; round < kRounds; ++round) {
    std::vector<std::unique_ptr<Child>> doors, loaders;
    for (int i = 0; i < kDoors; ++i) {
      Spawn d;
      d.argv = {door + "/HUEWARD", "/Ucaller_" + std::to_string(round) + "_" + std::to_string(i)};
      d.cwd = tmp.path();
      d.stdout_path = "/dev/null";
      d.env = {{"COMSPEC", "/bin/true"}};
      doors.push_back(std::make_unique<Child>(d));
      doors.back()->closeInput();  // the caller is gone at once: the door saves and ends
    }
    for (int i = 0; i < kLoaders; ++i) {
      Spawn l;
      l.argv = {door + "/HUELOAD", "night_owl"};
      l.cwd = tmp.path();
      l.stdout_path = "/dev/null";
      l.env = {{"COMSPEC", comspec}, {"HUE_RECORD", tmp / ("load" + std::to_string(i))}};
      loaders.push_back(std::make_unique<Child>(l));
    }
    for (auto& c : doors) EXPECT_EQ(c->wait(), 0);
    for (int i = 0; i < kLoaders; ++i) {
      EXPECT_EQ(loaders[i]->wait(), 0);
      std::string record = tmp / ("load" + std::to_string(i));
      EXPECT_EQ(readText(record), line(kOwl, door)) << "round " << round << " loader " << i;
      fs::remove(record);
    }
  }
  Bytes after = readBytes(door + "/HUEWARD.DAT");
  int count = after[0] | (after[1] << 8);
  EXPECT_EQ(count, 1 + kRounds * kDoors);
  EXPECT_EQ(after.size(), 2u + 52u * count);
}

}  // namespace
