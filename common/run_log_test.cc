#include "common/run_log.h"

#include <gtest/gtest.h>

namespace common {
namespace {

TEST(RunLogLine, FieldsInOrderAndTextFromOutsideOnOneLine) {
  RunLogEntry base;
  base.date = {2026, 12, 22, 2};
  base.time = {21, 4, 3, 99};
  base.node = 3;
  base.program = "HUEWARD";
  base.name = "NIGHT OWL";
  base.ending = "saved and handed off";
  base.seconds = 125;
  EXPECT_EQ(runLogLine(base),
            "2026-12-22T21:04:03 node 3 HUEWARD \"NIGHT OWL\" saved and handed off (125 s)\n");

  struct Case {
    const char* what;
    std::string name;
    std::optional<int> node;
    std::string shown;  // the line from the node on
  } cases[] = {
      {"no node, no name", "", std::nullopt, "node - HUEWARD \"\""},
      {"a negative node", "A", -1, "node -1 HUEWARD \"A\""},
      {"control characters", std::string("A\x01\x1b[2J\r\nB\x7f") + '\0' + "C", 0,
       "node 0 HUEWARD \"A^A^[[2J^M^JB^?^@C\""},
      {"forty of them", std::string(40, '\x1f'), 0,
       "node 0 HUEWARD \"" +
           [] {
             std::string s;
             for (int i = 0; i < 40; ++i) s += "^_";
             return s;
           }() +
           "\""},
      {"quotes and backslashes", "SAY \"HI\" \\O/", 0, "node 0 HUEWARD \"SAY \\\"HI\\\" \\\\O/\""},
      {"code page 437 letters", "REN\x82 \xE1", 0, "node 0 HUEWARD \"REN\xC3\xA9 \xC3\x9F\""},
  };
  for (const Case& c : cases) {
    RunLogEntry e = base;
    e.name = c.name;
    e.node = c.node;
    std::string line = runLogLine(e);
    EXPECT_EQ(line, "2026-12-22T21:04:03 " + c.shown + " saved and handed off (125 s)\n") << c.what;
    EXPECT_EQ(line.find('\n'), line.size() - 1) << c.what;
  }
}

TEST(RunEnding, TheReasonOnOneLineAndErrorsWithTheirCode) {
  struct Case {
    int code;
    bool fatal;
    std::string reason;
    std::string ending;
  } cases[] = {
      {0, false, "saved and handed off", "saved and handed off"},
      {0, false, "", "ended"},
      {1, false, "Unable to open user data file.\n\r",
       "error, exit code 1: Unable to open user data file."},
      {1, false, "Cannot open HUEWARD.CFG file, or not enough\nlines in file.\n",
       "error, exit code 1: Cannot open HUEWARD.CFG file, or not enough lines in file."},
      {2, false, "", "error, exit code 2"},
      {101, true, "ignored", "error, exit code 101: run-time error"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(runEnding(c.code, c.fatal, c.reason), c.ending) << c.reason;
  }
}

}  // namespace
}  // namespace common
