#include "common/run_log.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <regex>

#include "platform/cp437.h"
#include "platform/program_end.h"
#include "platform/sim/sim_platform.h"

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
      {"a caret, and byte 30", "A^AB^\x1e", 0, "node 0 HUEWARD \"A\\^AB\\^^^\""},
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

TEST(RunEnding, TheMessageOnOneLineAndErrorsWithTheirCode) {
  using platform::EndKind;
  struct Case {
    platform::RunEnd end;
    std::string ending;
  } cases[] = {
      {{0, EndKind::kHalted, "saved and handed off"}, "saved and handed off"},
      {{0, EndKind::kReturned, "syntax shown"}, "syntax shown"},
      {{0, EndKind::kReturned, ""}, "ended"},
      {{1, EndKind::kHalted, "Unable to open user data file.\n\r"},
       "error, exit code 1: Unable to open user data file."},
      {{1, EndKind::kReturned, "Cannot open HUEWARD.CFG file, or not enough\nlines in file.\n"},
       "error, exit code 1: Cannot open HUEWARD.CFG file, or not enough lines in file."},
      {{2, EndKind::kHalted, ""}, "error, exit code 2"},
      {{101, EndKind::kRuntimeError, "ignored"}, "error, exit code 101: run-time error"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(runEnding(c.end), c.ending) << c.end.message;
  }
}

// The name as the guide says to read it back from between the quotes: "\X" is X, "^?" byte 127,
// "^X" the control character of X less 64, a UTF-8 character the code page 437 byte that shows
// as it, any other byte itself.
std::string nameReadBack(std::string_view text) {
  std::map<std::string, uint8_t> cp437;
  for (int b = 128; b < 256; ++b) cp437[platform::cp437ToUtf8(static_cast<uint8_t>(b))] = b;
  std::string name;
  for (size_t i = 0; i < text.size(); ++i) {
    auto byte = static_cast<uint8_t>(text[i]);
    if (text[i] == '\\' && i + 1 < text.size()) {
      name += text[++i];
    } else if (text[i] == '^' && i + 1 < text.size()) {
      ++i;
      name += text[i] == '?' ? '\x7f' : static_cast<char>(text[i] - 64);
    } else if (byte >= 0x80) {
      size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : 2;
      name += static_cast<char>(cp437.at(std::string(text.substr(i, length))));
      i += length - 1;
    } else {
      name += text[i];
    }
  }
  return name;
}

std::string loggedName(const std::string& name) {
  RunLogEntry e;
  e.program = "HUEWARD";
  e.name = name;
  e.ending = "ended";
  std::string line = runLogLine(e);
  size_t open = line.find(" \"") + 2, close = line.rfind("\" ended");
  return line.substr(open, close - open);
}

// Two names never log the same text: the name is read back from the line as it was.
TEST(RunLogLine, TheNameReadsBackAsItWas) {
  EXPECT_NE(loggedName("A^AB"), loggedName("A\x01"
                                           "B"));
  EXPECT_EQ(nameReadBack(loggedName("A^AB")), "A^AB");
  EXPECT_EQ(nameReadBack(loggedName("A\x01"
                                    "B")),
            "A\x01"
            "B");
  for (int b = 0; b < 256; ++b) {
    const std::string name = std::string("N") + static_cast<char>(b) + "\\";
    EXPECT_EQ(nameReadBack(loggedName(name)), name) << b;
  }
  std::mt19937 random(28);
  for (int round = 0; round < 2000; ++round) {
    std::string name(random() % 41, ' ');
    for (char& c : name) c = static_cast<char>("^\\\"A\x01\x1e\x7f\x80\xff"[random() % 10]);
    ASSERT_EQ(nameReadBack(loggedName(name)), name) << loggedName(name);
  }
}

// A whole run with HUEWARD.LOG on the simulated machine: the run's line begins a line of its
// own, goes in whole or not at all, and a log of refusals only gets a line for an end that
// gave its reason.
TEST(RunLog, TheLineGoesInWholeOnALineOfItsOwn) {
  const std::string log = "/bbs/doors/hueward/HUEWARD.LOG";
  auto runWith = [&](platform::sim::SimPlatform& sim, RunLogEnds ends, std::string message) {
    return platform::runProgram(sim.end, sim.machine, [&] {
      RunLog run_log(sim.platform, "HUEWARD", ends);
      run_log.setCaller("ANN", 2);
      sim.end.setMessage(message);
      return 0;
    });
  };
  const std::regex line("[-0-9T:]{19} node 2 HUEWARD \"ANN\" (ended|done) \\(0 s\\)\n");

  platform::sim::SimPlatform sim;
  sim.files.put(log, std::string("2027-01-0"));  // a line cut short by an earlier run
  runWith(sim, RunLogEnds::kEvery, "");
  std::string text = sim.files.text(log);
  ASSERT_EQ(text.substr(0, 10), "2027-01-0\n");
  EXPECT_TRUE(std::regex_match(text.substr(10), line)) << text;

  const std::string before = sim.files.text(log);
  sim.files.setFileSizeLimit(static_cast<int64_t>(before.size()) + 20);
  runWith(sim, RunLogEnds::kEvery, "");
  EXPECT_EQ(sim.files.text(log), before);
  sim.files.setFileSizeLimit(-1);

  runWith(sim, RunLogEnds::kWithReason, "");
  EXPECT_EQ(sim.files.text(log), before);
  runWith(sim, RunLogEnds::kWithReason, "done");
  text = sim.files.text(log);
  ASSERT_EQ(text.substr(0, before.size()), before);
  EXPECT_TRUE(std::regex_match(text.substr(before.size()), line)) << text;
}

}  // namespace
}  // namespace common
