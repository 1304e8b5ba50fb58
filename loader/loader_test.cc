// HUELOAD run in-process on the simulated machine: every end of the program, with its texts,
// channels, exit code and the hand-off line it has the interpreter run.

#include "loader/loader.h"

#include <gtest/gtest.h>

#include <functional>
#include <regex>

#include "platform/sim/sim_platform.h"
#include "tests/support/user_files.h"

namespace {

using platform::sim::SimPlatform;

// A whole loader run as HUELOAD's main runs it: its ends and exit handlers inside runProgram.
int runWhole(SimPlatform& sim, const std::vector<std::string>& args) {
  return platform::runProgram(sim.end, sim.machine,
                              [&] { return loader::runLoader(sim.platform, args); });
}

const std::string kDir = "/bbs/doors/hueward/";
const std::string kSyntax = "Syntax:\n  hueload USER_NAME\n  hueload /?\n  hueload /R\n";
const std::string kDefaults = "7 15 1 11 14 10 12 13 12 3 14";

class LoaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sim.machine.program_path = kDir + "HUELOAD";
    sim.files.put(kDir + "HUEWARD.CFG", "Test BBS\n\n\n" + kDefaults + "\n");
    sim.files.put(kDir + "HUEWARD.DAT", hue_test_support::userFileBytes(
                                            {{"NIGHT OWL", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
                                             {"NIGHT", {15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5}},
                                             {"MINUS", {-1, -128, 127, 0, 0, 0, 0, 0, 0, 0, 0}}}));
    original = *sim.files.get(kDir + "HUEWARD.DAT");
  }

  int run(std::vector<std::string> args) {
    args.insert(args.begin(), kDir + "HUELOAD");
    int code = runWhole(sim, args);
    auto after = sim.files.get(kDir + "HUEWARD.DAT");
    if (after) {
      EXPECT_EQ(*after, original) << "HUEWARD.DAT must never be written";
    }
    return code;
  }

  std::string consoleRow(int row) { return sim.screen.text(row, 1, 40); }

  SimPlatform sim;
  std::vector<uint8_t> original;
};

TEST_F(LoaderTest, MissingConfigurationEndsWithItsMessage) {
  sim.files.remove(kDir + "HUEWARD.CFG");
  EXPECT_EQ(run({"/R"}), 1);
  EXPECT_EQ(sim.machine.error, "Cannot open HUEWARD.CFG file, or not enough\nlines in file.\n");
  EXPECT_TRUE(sim.machine.commands.empty());
}

TEST_F(LoaderTest, NoArgumentPrintsTheSyntaxAndEndsNormally) {
  EXPECT_EQ(run({}), 0);
  EXPECT_EQ(sim.machine.error, "Not enough arguments!\n\n" + kSyntax);
  EXPECT_TRUE(sim.machine.commands.empty());
}

TEST_F(LoaderTest, HelpPrintsTheSyntaxOnStandardError) {
  EXPECT_EQ(run({"/?"}), 0);
  EXPECT_EQ(sim.machine.error, kSyntax);
  EXPECT_EQ(sim.machine.output, "");
  EXPECT_TRUE(sim.machine.commands.empty());
}

TEST_F(LoaderTest, ResetHandsOffTheDefaultsWithoutTheUserFile) {
  sim.files.remove(kDir + "HUEWARD.DAT");
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"/R"}, {"/r"}, {"/Reset"}, {"someone", "/R", "/?"}}) {
    SimPlatform fresh;
    fresh.machine.program_path = kDir + "HUELOAD";
    fresh.files.put(kDir + "HUEWARD.CFG", *sim.files.get(kDir + "HUEWARD.CFG"));
    std::vector<std::string> argv = args;
    argv.insert(argv.begin(), kDir + "HUELOAD");
    EXPECT_EQ(runWhole(fresh, argv), 0) << args[0];
    EXPECT_EQ(fresh.machine.error, "") << args[0];
    ASSERT_EQ(fresh.machine.commands.size(), 1u) << args[0];
    EXPECT_EQ(fresh.machine.commands[0], "echo " + kDefaults + " | " + kDir + "HUEPUSH");
    EXPECT_EQ(fresh.screen.text(1, 1, 19), "Resetting colors...");
  }
}

// The message is a line at the terminal's own cursor, like any command's; row 25 is left to the
// display, which blanks it only where it is the terminal's last row: nothing positioned is
// drawn, so the cursor stays at the end of the message.
TEST_F(LoaderTest, MissingUserFileEndsWithItsLineAndRow25LeftToTheDisplay) {
  sim.files.remove(kDir + "HUEWARD.DAT");
  EXPECT_EQ(run({"night_owl"}), 1);
  std::string streamed;
  for (platform::StreamItem item : sim.console.takeStream())
    streamed.push_back(static_cast<char>(item.byte));
  EXPECT_EQ(streamed, "Unable to open user data file.\n\r");
  EXPECT_TRUE(sim.console.streaming());
  EXPECT_FALSE(sim.screen.at(1, 25).written);
  EXPECT_EQ(sim.display.row25_blanks, 1);
  EXPECT_TRUE(sim.machine.commands.empty());
}

TEST_F(LoaderTest, LookupHandsOffTheFoundCallersColorsOrTheDefaults) {
  struct Case {
    std::vector<std::string> args;
    std::string numbers;
  };
  const Case cases[] = {
      {{"night_owl"}, "1 2 3 4 5 6 7 8 9 10 11"},
      {{"NIGHT_OWL"}, "1 2 3 4 5 6 7 8 9 10 11"},
      {{"night", "owl"}, "15 14 13 12 11 10 9 8 7 6 5"},   // two words: NIGHT alone
      {{"Night_Owl", "more"}, "1 2 3 4 5 6 7 8 9 10 11"},  // further arguments are ignored
      {{"minus"}, "-1 -128 127 0 0 0 0 0 0 0 0"},          // colors are signed bytes
      {{"stranger"}, kDefaults},                           // not in the file: the defaults
      {{"night owl"}, "1 2 3 4 5 6 7 8 9 10 11"},          // one quoted word with its blank
  };
  for (const Case& c : cases) {
    SimPlatform fresh;
    fresh.machine.program_path = kDir + "HUELOAD";
    fresh.files.put(kDir + "HUEWARD.CFG", *sim.files.get(kDir + "HUEWARD.CFG"));
    fresh.files.put(kDir + "HUEWARD.DAT", original);
    std::vector<std::string> argv = c.args;
    argv.insert(argv.begin(), kDir + "HUELOAD");
    EXPECT_EQ(runWhole(fresh, argv), 0) << c.args[0];
    ASSERT_EQ(fresh.machine.commands.size(), 1u) << c.args[0];
    EXPECT_EQ(fresh.machine.commands[0], "echo " + c.numbers + " | " + kDir + "HUEPUSH")
        << c.args[0];
    EXPECT_EQ(fresh.screen.text(1, 1, 18), "Updating colors...") << c.args[0];
    EXPECT_EQ(fresh.machine.error, "") << c.args[0];
    EXPECT_EQ(*fresh.files.get(kDir + "HUEWARD.DAT"), original) << c.args[0];
  }
}

TEST_F(LoaderTest, DefaultsAreHandedOffAsParsedWithoutACutToEightBits) {
  sim.files.put(kDir + "HUEWARD.CFG", "T\n\n\n300 -56 7 7 7 7 7 7 7 7 70000\n");
  EXPECT_EQ(run({"/R"}), 0);
  ASSERT_EQ(sim.machine.commands.size(), 1u);
  // 70000 keeps its low 16 bits when parsed: 4464.
  EXPECT_EQ(sim.machine.commands[0], "echo 300 -56 7 7 7 7 7 7 7 7 4464 | " + kDir + "HUEPUSH");
}

TEST_F(LoaderTest, AHandOffLineTooLongIsReportedAndRunsNothing) {
  // Eleven wide defaults and a door directory with quote characters to escape.
  const std::string dir = "/bbs/it's the doors/O'Hara's/";
  sim.machine.program_path = dir + "HUELOAD";
  sim.files.put(dir + "HUEWARD.CFG",
                "T\n\n\n-32768 -32768 -32768 -32768 -32768 -32768 -32768 -32768 -32768 -32768 "
                "-32768\n");
  sim.files.put(dir + "HUEWARD.DAT", std::vector<uint8_t>{0, 0});
  for (const char* arg : {"/R", "SOMEONE"}) {
    SCOPED_TRACE(arg);
    sim.machine.error.clear();
    EXPECT_EQ(runWhole(sim, {dir + "HUELOAD", arg}), 1);
    EXPECT_EQ(sim.machine.error,
              "Colors not stored: the command line for HUEPUSH would be longer than 123 "
              "characters.\n");
    EXPECT_TRUE(sim.machine.commands.empty());
  }
  // A failing HUEPUSH is not looked at: the loader ends normally.
  sim.machine.program_path = kDir + "HUELOAD";
  sim.machine.command_status = 1;
  EXPECT_EQ(run({"/R"}), 0);
  EXPECT_EQ(sim.machine.commands.size(), 1u);
}

TEST_F(LoaderTest, AnOverlongProgramDirectoryIsRefused) {
  std::string dir = "/" + std::string(68, 'd') + "/";
  sim.machine.program_path = dir + "HUELOAD";
  EXPECT_EQ(runWhole(sim, {dir + "HUELOAD", "/R"}), 1);
  EXPECT_EQ(sim.machine.error, "Program directory too long (at most 68 characters): " + dir + "\n");
  EXPECT_TRUE(sim.machine.commands.empty());
}

TEST_F(LoaderTest, AProgramStartedWithoutADirectoryUsesTheCurrentOne) {
  sim.machine.program_path = "HUELOAD";
  sim.files.put("HUEWARD.CFG", "T\n\n\n1 2 3 4 5 6 7 8 9 10 11\n");
  EXPECT_EQ(runWhole(sim, {"HUELOAD", "/R"}), 0);
  ASSERT_EQ(sim.machine.commands.size(), 1u);
  EXPECT_EQ(sim.machine.commands[0], "echo 1 2 3 4 5 6 7 8 9 10 11 | HUEPUSH");
}

// HUEWARD.LOG after each way the loader ends: one line, after what the file held.
TEST_F(LoaderTest, EachEndLeavesItsLineInTheLog) {
  struct Case {
    std::vector<std::string> args;
    std::function<void(SimPlatform&)> setUp;
    int exit_code;
    std::string line;  // after the date and time
  } cases[] = {
      {{"night_owl"}, nullptr, 0, "node - HUELOAD \"NIGHT OWL\" colors handed off (0 s)"},
      {{"stranger"},
       nullptr,
       0,
       "node - HUELOAD \"STRANGER\" not found, defaults handed off (0 s)"},
      {{"/R"}, nullptr, 0, "node - HUELOAD \"\" defaults handed off (0 s)"},
      {{"night_owl"},
       [](SimPlatform& m) { m.machine.command_status = 2; },
       0,
       "node - HUELOAD \"NIGHT OWL\" colors: hand-off failed with code 2 (0 s)"},
      {{"/?"}, nullptr, 0, "node - HUELOAD \"\" syntax shown (0 s)"},
      {{}, nullptr, 0, "node - HUELOAD \"\" no arguments, syntax shown (0 s)"},
      {{"night_owl"},
       [](SimPlatform& m) { m.files.remove(kDir + "HUEWARD.DAT"); },
       1,
       "node - HUELOAD \"NIGHT OWL\" error, exit code 1: Unable to open user data file. (0 s)"},
      {{"/R"},
       [](SimPlatform& m) {
         // Eleven wide defaults and a door directory with quote characters to escape.
         const std::string dir = "/bbs/it's the doors/O'Hara's/";
         m.machine.program_path = dir + "HUELOAD";
         m.files.put(dir + "HUEWARD.CFG",
                     "T\n\n\n-32768 -32768 -32768 -32768 -32768 -32768 -32768 -32768 -32768 "
                     "-32768 -32768\n");
       },
       1,
       "node - HUELOAD \"\" error, exit code 1: Colors not stored: the command line for HUEPUSH "
       "would be longer than 123 characters. (0 s)"},
      {{"night_owl"},
       [](SimPlatform& m) {
         // Another program keeps the user file locked, and standard input is at its end.
         m.files.foreignLock(kDir + "HUEWARD.DAT", 0, 1'000'000, true);
         m.keyboard.hangUpAt(0);
       },
       1,
       "node - HUELOAD \"NIGHT OWL\" error, exit code 1: User data file is locked by another "
       "program. (0 s)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    SimPlatform fresh;
    fresh.machine.program_path = kDir + "HUELOAD";
    fresh.files.put(kDir + "HUEWARD.CFG", *sim.files.get(kDir + "HUEWARD.CFG"));
    fresh.files.put(kDir + "HUEWARD.DAT", original);
    if (c.setUp) c.setUp(fresh);
    std::string program = fresh.machine.program_path;
    std::string log = program.substr(0, program.rfind('/') + 1) + "HUEWARD.LOG";
    fresh.files.put(log, std::string("before\n"));
    std::vector<std::string> argv = c.args;
    argv.insert(argv.begin(), program);
    EXPECT_EQ(runWhole(fresh, argv), c.exit_code);
    std::string text = fresh.files.text(log);
    ASSERT_EQ(text.substr(0, 7), "before\n");
    ASSERT_GE(text.size(), 27u);
    EXPECT_TRUE(std::regex_match(text.substr(7, 20), std::regex("1990-06-15T12:00:[0-9]{2} ")))
        << text;
    EXPECT_EQ(text.substr(27), c.line + "\n");
  }
}

}  // namespace
