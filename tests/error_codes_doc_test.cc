// The codes the programs can give, against the sysop's guide: the guide's table of codes holds
// exactly the codes of the programs' one table (platform/error_codes.h), each with the same
// meaning the programs print and advice of its own.

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <sstream>
#include <string>

#include "platform/error_codes.h"
#include "tests/support/temp_dir.h"

namespace {

// The rows "| N | meaning | advice |" of the guide's section of codes.
std::map<int, std::pair<std::string, std::string>> guideCodes() {
  std::string guide =
      hue_test_support::readText(std::string(HUE_SOURCE_DIR) + "/docs/sysop-guide.md");
  std::map<int, std::pair<std::string, std::string>> codes;
  size_t start = guide.find("\n### The codes in the messages\n");
  EXPECT_NE(start, std::string::npos) << "the guide has no section of codes";
  if (start == std::string::npos) return codes;
  size_t end = guide.find("\n#", start + 1);
  std::istringstream section(guide.substr(start, end - start));
  const std::regex row(R"(^\| (\d+) \| ([^|]+) \| ([^|]+) \|$)");
  std::string line;
  while (std::getline(section, line)) {
    std::smatch m;
    if (!std::regex_match(line, m, row)) continue;
    int code = std::stoi(m[1]);
    EXPECT_EQ(codes.count(code), 0u) << "code " << code << " stands twice";
    codes[code] = {m[2], m[3]};
  }
  return codes;
}

TEST(ErrorCodes, TheGuideListsEveryCodeWithItsMeaningAndAdvice) {
  std::map<int, std::string> programs;
  for (int code = 0; code <= 0xFFFF; ++code) {
    std::string_view meaning = platform::errorCodeText(static_cast<uint16_t>(code)).meaning;
    if (!meaning.empty()) programs[code] = std::string(meaning);
  }
  ASSERT_FALSE(programs.empty());
  std::map<int, std::string> guide;
  for (const auto& [code, row] : guideCodes()) {
    guide[code] = row.first;
    EXPECT_GT(row.second.size(), 2u) << "code " << code << " has no advice";
  }
  EXPECT_EQ(guide, programs);
}

}  // namespace
