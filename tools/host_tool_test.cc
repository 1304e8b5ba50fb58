// What HUEPUSH and HUEDUMP share, in whole runs of both on the simulated machine: the help
// options and the first word, the host directory from it, the current directory or SLBBS.
#include "tools/host_tool.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/testing/tool_run.h"

namespace tools {
namespace {

using namespace tools::testing;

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

}  // namespace
}  // namespace tools
