// Whole runs of HUEDUMP on the simulated machine: the color line, CONFIG.SL2 left as it was,
// output that cannot be written.
#include "tools/huedump.h"

#include <gtest/gtest.h>

#include <string>

#include "tools/testing/tool_run.h"

namespace tools {
namespace {

using namespace tools::testing;

TEST_F(ToolRun, DumpPrintsTheColorLine) {
  HostColors white_out;
  white_out.fill(255);
  struct Case {
    HostColors colors;
    std::string line;
  } cases[] = {
      {kSample, "7 15 112 14 11 10 13 9 12 3 14\r\n"},
      {HostColors{}, "0 0 0 0 0 0 0 0 0 0 0\r\n"},
      {white_out, "255 255 255 255 255 255 255 255 255 255 255\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Bytes before = withColors(hostConfig(), c.colors);
    makeHost("/bbs", before);
    machine.output.clear();
    files.log.clear();
    EXPECT_EQ(dump({"/bbs"}), 0);
    EXPECT_EQ(machine.output, c.line);
    EXPECT_EQ(config(), before);
    for (const std::string& step : files.log) EXPECT_NE(step, "write record");
  }
}

TEST_F(ToolRun, DumpOutputThatCannotBeWrittenIsTheFatalEnd) {
  makeHost("/bbs", hostConfig());
  machine.fail_output_from = 3;  // the third number's write fails
  machine.fail_output_code = DosError::kShortWrite;
  EXPECT_EQ(dump({"/bbs"}), 101);
  EXPECT_EQ(machine.output, "7 15 ");  // nothing after the failure gets through
  EXPECT_TRUE(machine.standard_files_closed);
}

}  // namespace
}  // namespace tools
