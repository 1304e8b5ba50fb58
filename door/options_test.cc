#include "door/options.h"

#include <gtest/gtest.h>

namespace door {
namespace {

TEST(ParseDoorOptions, Table) {
  struct Case {
    std::vector<std::string> args;  // after the program name
    DoorAction action;
    std::string user;
    char mode;
    int16_t node, secondary, access, left, allowed;
    int16_t idle = 5;
  } cases[] = {
      {{}, DoorAction::kProceed, "SYSOP", 'C', 0, 255, 255, 1440, 1440},
      {{"/Unight_owl", "/A10", "/F20", "/O3", "/T60", "/M45"},
       DoorAction::kProceed,
       "NIGHT OWL",
       'C',
       3,
       20,
       10,
       45,
       60},
      {{"/UNIGHT_OWL"}, DoorAction::kProceed, "NIGHT OWL", 'C', 0, 255, 255, 1440, 1440},
      // Lower case, /User as /U; other letters (also twice) and loose words ignored.
      {{"x", "/uann", "/Q1", "/q2", "/o2"},
       DoorAction::kProceed,
       "ANN",
       'C',
       2,
       255,
       255,
       1440,
       1440},
      {{"/User"}, DoorAction::kProceed, "SER", 'C', 0, 255, 255, 1440, 1440},
      {{"/U"}, DoorAction::kProceed, "", 'C', 0, 255, 255, 1440, 1440},
      // Numbers: leading blanks and sign, the digits before the first non-digit, low 16 bits.
      {{"/A 12x", "/F-3", "/O+4", "/M70000", "/Tabc"},
       DoorAction::kProceed,
       "SYSOP",
       'C',
       4,
       -3,
       12,
       4464,
       0},
      {{"/M", "/T32768"}, DoorAction::kProceed, "SYSOP", 'C', 0, 255, 255, 0, -32768},
      // Display mode: the first character, a letter upper-cased; empty gives zero.
      {{"/Gn"}, DoorAction::kProceed, "SYSOP", 'N', 0, 255, 255, 1440, 1440},
      {{"/GNo"}, DoorAction::kProceed, "SYSOP", 'N', 0, 255, 255, 1440, 1440},
      {{"/G"}, DoorAction::kProceed, "SYSOP", '\0', 0, 255, 255, 1440, 1440},
      {{"/G1"}, DoorAction::kProceed, "SYSOP", '1', 0, 255, 255, 1440, 1440},
      // /X wins over /?, the only other word it may stand beside.
      {{"/?", "/X"}, DoorAction::kReset, "SYSOP", 'C', 0, 255, 255, 1440, 1440},
      {{"/x", "/Xtra", "/?"}, DoorAction::kReset, "SYSOP", 'C', 0, 255, 255, 1440, 1440},
      {{"/? ", "/?"}, DoorAction::kHelp, "SYSOP", 'C', 0, 255, 255, 1440, 1440},
      {{"/?"}, DoorAction::kHelp, "SYSOP", 'C', 0, 255, 255, 1440, 1440},
      {{"/?x", "?"}, DoorAction::kHelp, "SYSOP", 'C', 0, 255, 255, 1440, 1440},
      {{"-?", "X", "//X"}, DoorAction::kProceed, "SYSOP", 'C', 0, 255, 255, 1440, 1440},
      // A name longer than the user file's 40 characters is cut after normalising.
      {{"/U" + std::string(38, 'a') + "_bcd"},
       DoorAction::kProceed,
       std::string(38, 'A') + " B",
       'C',
       0,
       255,
       255,
       1440,
       1440},
      // Idle minutes: a value of digits alone, 0 to 32767 (0: never); anything else keeps the
      // default, so a mistyped value never turns the time-out off.
      {{"/I2"}, DoorAction::kProceed, "SYSOP", 'C', 0, 255, 255, 1440, 1440, 2},
      {{"/i0"}, DoorAction::kProceed, "SYSOP", 'C', 0, 255, 255, 1440, 1440, 0},
      {{"/I00"}, DoorAction::kProceed, "SYSOP", 'C', 0, 255, 255, 1440, 1440, 0},
      {{"/I1"}, DoorAction::kProceed, "SYSOP", 'C', 0, 255, 255, 1440, 1440, 1},
      {{"/I007"}, DoorAction::kProceed, "SYSOP", 'C', 0, 255, 255, 1440, 1440, 7},
      {{"/I32767"}, DoorAction::kProceed, "SYSOP", 'C', 0, 255, 255, 1440, 1440, 32767},
      {{"/I0.5"}, DoorAction::kProceed, "SYSOP", 'C', 0, 255, 255, 1440, 1440, 5},
      {{"/I0x"}, DoorAction::kProceed, "SYSOP", 'C', 0, 255, 255, 1440, 1440, 5},
      {{"/I 12"}, DoorAction::kProceed, "SYSOP", 'C', 0, 255, 255, 1440, 1440, 5},
      {{"/I12 "}, DoorAction::kProceed, "SYSOP", 'C', 0, 255, 255, 1440, 1440, 5},
      {{"/I+7"}, DoorAction::kProceed, "SYSOP", 'C', 0, 255, 255, 1440, 1440, 5},
      {{"/I-3"}, DoorAction::kProceed, "SYSOP", 'C', 0, 255, 255, 1440, 1440, 5},
      {{"/I-0"}, DoorAction::kProceed, "SYSOP", 'C', 0, 255, 255, 1440, 1440, 5},
      {{"/I"}, DoorAction::kProceed, "SYSOP", 'C', 0, 255, 255, 1440, 1440, 5},
      {{"/Ioff"}, DoorAction::kProceed, "SYSOP", 'C', 0, 255, 255, 1440, 1440, 5},
      {{"/I32768"}, DoorAction::kProceed, "SYSOP", 'C', 0, 255, 255, 1440, 1440, 5},
      {{"/I65536"}, DoorAction::kProceed, "SYSOP", 'C', 0, 255, 255, 1440, 1440, 5},
      {{"/I99999999999999999999"}, DoorAction::kProceed, "SYSOP", 'C', 0, 255, 255, 1440, 1440, 5},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"HUEWARD"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    std::string what = ::testing::PrintToString(c.args);
    common::CallerInfo caller;
    caller.userName = "stale";
    caller.minutesLeft = 9;
    caller.idleMinutes = 9;
    std::string refusal = "stale";
    EXPECT_EQ(parseDoorOptions(args, caller, refusal), c.action) << what;
    EXPECT_EQ(refusal, "") << what;
    EXPECT_EQ(caller.userName, c.user) << what;
    EXPECT_EQ(caller.displayMode, c.mode) << what;
    EXPECT_EQ(caller.nodeNumber, c.node) << what;
    EXPECT_EQ(caller.secondaryAccess, c.secondary) << what;
    EXPECT_EQ(caller.accessLevel, c.access) << what;
    EXPECT_EQ(caller.minutesLeft, c.left) << what;
    EXPECT_EQ(caller.timeAllowed, c.allowed) << what;
    EXPECT_EQ(caller.idleMinutes, c.idle) << what;
    EXPECT_EQ(caller.modeLabel, "Color") << what;
  }
}

// Words of a caller's name split by the BBS ("Bob /X", "Bob /M5000") must not act as options:
// /X beside anything but /? and a value option given twice are refused. The caller is still
// filled from the first of each, for the log's line.
TEST(ParseDoorOptions, RefusesXBesideOtherWordsAndARepeatedValueOption) {
  struct Case {
    std::vector<std::string> args;
    std::string refusal;
  };
  std::vector<Case> cases = {
      {{"/UBob", "/X"}, std::string(kResetNotAlone)},
      {{"/X", "/UBOB"}, std::string(kResetNotAlone)},
      {{"/X", "/?", "junk"}, std::string(kResetNotAlone)},
      {{"/X", ""}, std::string(kResetNotAlone)},
      {{"/x", "/U", "/U"}, std::string(kResetNotAlone)},  // the /X rule is named first
      {{"/UBob", "/M5000", "/M30"}, "/M was given more than once: the door did not start."},
      {{"/?", "/I3", "/i"}, "/I was given more than once: the door did not start."},
  };
  for (char letter : std::string("UGOFAMTI")) {
    const char lower = static_cast<char>(letter - 'A' + 'a');
    cases.push_back({{std::string("/") + letter + "1", "/UBOB_", std::string("/") + lower + "2"},
                     repeatedOptionMessage(letter)});
  }
  for (const Case& c : cases) {
    std::vector<std::string> args = {"HUEWARD"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    std::string what = ::testing::PrintToString(c.args);
    common::CallerInfo caller;
    std::string refusal;
    EXPECT_EQ(parseDoorOptions(args, caller, refusal), DoorAction::kRefused) << what;
    EXPECT_EQ(refusal, c.refusal) << what;
  }
  EXPECT_EQ(repeatedOptionMessage('U'), "/U was given more than once: the door did not start.");

  common::CallerInfo caller;
  std::string refusal;
  ASSERT_EQ(parseDoorOptions({"HUEWARD", "/UBob", "/M5000", "/O3", "/M30"}, caller, refusal),
            DoorAction::kRefused);
  EXPECT_EQ(caller.userName, "BOB");
  EXPECT_EQ(caller.nodeNumber, 3);
  EXPECT_EQ(caller.minutesLeft, 5000);
}

}  // namespace
}  // namespace door
