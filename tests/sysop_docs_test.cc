// The sysop's documentation against the programs, where a number or a screen text could drift
// apart from what the programs do: the longest door directory (the guide, the manual pages and
// the demo script against HUEWARD and HUELOAD at that length and one more), the longest BBS
// directory (the guide and the demo script against HUEDUMP and run-demo.sh), the heading's length
// on the editor screen (the guide and the sample configuration against the door), the help box's
// texts quoted in the guide and the text capture of the README against the door's screen.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/pty_program.h"
#include "tests/support/temp_dir.h"
#include "tests/support/user_files.h"

namespace {

using namespace hue_test_support;
namespace fs = std::filesystem;

std::string sourceFile(const std::string& name) {
  return readText(std::string(HUE_SOURCE_DIR) + "/" + name);
}

// Every number the regular expression's first group finds in the text; where it has a second
// group, that number less one as well (the directory's rule gives it with and without its
// slash), so that two numbers that do not fit together disagree.
std::vector<int> numbersIn(const std::string& text, const std::regex& re) {
  std::vector<int> found;
  for (std::sregex_iterator it(text.begin(), text.end(), re), end; it != end; ++it) {
    found.push_back(std::stoi((*it)[1]));
    if (it->size() > 2 && (*it)[2].matched) found.push_back(std::stoi((*it)[2]) - 1);
  }
  return found;
}

// The one number the documents give, each at least once; 0 when they disagree or one says none.
int theNumber(const std::vector<std::string>& files, const std::regex& re) {
  std::set<int> numbers;
  for (const std::string& file : files) {
    std::vector<int> found = numbersIn(sourceFile(file), re);
    EXPECT_FALSE(found.empty()) << file << " does not state the rule";
    numbers.insert(found.begin(), found.end());
  }
  EXPECT_EQ(numbers.size(), 1u) << "the documents give different numbers";
  return numbers.size() == 1 ? *numbers.begin() : 0;
}

std::string trimRight(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// A directory of exactly `length` characters (no trailing slash) below base.
std::string directoryOfLength(const std::string& base, size_t length) {
  std::string dir = base + "/";
  dir += std::string(length - dir.size(), 'd');
  fs::create_directories(dir);
  return dir;
}

const char* const kConfig =
    "The Demo BBS\nspare line\nreserved line\n7 15 1 11 14 10 12 13 12 3 14\n";

// "at most 67 characters, 68 with its trailing slash": the directory's own characters, and
// with the slash the number the programs' message gives.
TEST(SysopDocs, TheLongestDoorDirectoryIsTheProgramsOwn) {
  for (const char* p : {"HUEWARD", "HUELOAD"}) {
    ASSERT_TRUE(fs::exists(program(p))) << program(p) << " is not built";
  }
  const std::regex rule(
      "at most (\\d+)\\s+characters,\\s+(\\d+)\\s+with\\s+its\\s+trailing\\s+slash");
  const int longest = theNumber(
      {"docs/sysop-guide.md", "docs/man/hueward.1", "docs/man/hueload.1", "demo/run-demo.sh"},
      rule);
  ASSERT_GT(longest, 30);

  TempDir tmp;
  for (int length : {longest, longest + 1}) {
    const std::string dir = directoryOfLength(tmp / std::to_string(length), length);
    makeDoorDir(dir, {"HUEWARD", "HUELOAD"}, kConfig);
    for (const char* p : {"HUEWARD", "HUELOAD"}) {
      Launch l;
      l.argv = {dir + "/" + p, "/?"};
      Result r = run(l);
      if (length == longest) {
        EXPECT_EQ(r.code, 0) << p << " refuses a directory of " << length << ": " << r.output;
      } else {
        EXPECT_EQ(r.code, 1) << p << " takes a directory of " << length;
        EXPECT_EQ(r.output, "Program directory too long (at most " + std::to_string(longest + 1) +
                                " characters): " + dir + "/\n");
      }
    }
  }
}

// "a BBS directory of at most 60 characters": HUEDUMP finds CONFIG.SL2 in one of that length
// and not in one longer; the demo script runs with its BBS directory at that length and refuses
// one more, naming both rules.
TEST(SysopDocs, TheLongestBbsDirectoryIsTheOneTheToolsAndTheDemoTake) {
  for (const char* p : {"HUEWARD", "HUEPUSH", "HUEDUMP", "hue-mkhost"}) {
    ASSERT_TRUE(fs::exists(program(p))) << program(p) << " is not built";
  }
  const std::regex rule("a BBS\\s+directory\\s+of\\s+at\\s+most\\s+(\\d+)\\s+characters");
  const int longest = theNumber({"docs/sysop-guide.md", "demo/run-demo.sh"}, rule);
  ASSERT_GT(longest, 30);

  TempDir tmp;
  for (int length : {longest, longest + 1}) {
    const std::string host = directoryOfLength(tmp / ("bbs" + std::to_string(length)), length);
    makeHost(host);
    Launch l;
    l.argv = {program("HUEDUMP"), host};
    Result r = run(l);
    EXPECT_EQ(r.output.find("Could not open CONFIG File") == std::string::npos, length == longest)
        << length << ": " << r.output;
  }

  // The demo runs here without a terminal: the door sees the caller gone at once.
  for (int length : {longest, longest + 1}) {
    const std::string base = tmp / ("demo" + std::to_string(length));
    const std::string demo = directoryOfLength(base, length - 5);  // run-demo.sh adds /host
    Launch l;
    l.argv = {"/bin/sh", std::string(HUE_SOURCE_DIR) + "/demo/run-demo.sh", binDir(), demo};
    Result r = run(l);
    if (length == longest) {
      EXPECT_EQ(r.code, 0) << r.output;
      EXPECT_NE(r.output.find("HUEWARD ended with exit status 0"), std::string::npos) << r.output;
    } else {
      EXPECT_EQ(r.code, 1) << r.output;
      EXPECT_NE(
          r.output.find("a BBS directory of at most " + std::to_string(longest) + " characters"),
          std::string::npos)
          << r.output;
    }
  }
}

// The door on an 80x25 pseudo-terminal with the demo's configuration (heading given).
class DoorScreen : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(fs::exists(program("HUEWARD"))) << "HUEWARD is not built"; }
  void start(const std::string& heading) {
    door_ = tmp_ / "door";
    makeDoorDir(door_, {"HUEWARD"},
                heading + "\nspare line\nreserved line\n7 15 1 11 14 10 12 13 12 3 14\n");
    writeFile(door_ + "/HUEWARD.DAT", emptyUserFile());
    Launch l;
    l.argv = {door_ + "/HUEWARD", "/Udemo_caller", "/A50", "/F50", "/O1", "/T60", "/M60"};
    l.env = {{"LC_ALL", "C.UTF-8"}, {"TERM", "xterm"}, {"COMSPEC", "/bin/true"}};
    term_ = std::make_unique<PtyProgram>(l);
    waitFor(25, "User:");
  }
  void waitFor(int row, const std::string& text) {
    ASSERT_TRUE(term_->pumpUntil([&] { return this->row(row).find(text) != std::string::npos; }))
        << "row " << row << " never showed " << text << "; it reads: " << this->row(row);
    term_->pumpQuiet(200);
  }
  // Row `row` (from 1) in UTF-8, trailing blanks dropped.
  std::string row(int row) const { return trimRight(term_->screen().rowUtf8(row)); }
  TempDir tmp_;
  std::string door_;
  std::unique_ptr<PtyProgram> term_;
};

TEST_F(DoorScreen, TheHeadingShowsAsManyCharactersAsTheGuideSays) {
  const std::regex rule("the editor shows the first (\\d+) characters");
  const int shown = theNumber({"docs/sysop-guide.md", "docs/HUEWARD.CFG.sample"}, rule);
  ASSERT_GT(shown, 0);
  start(std::string(static_cast<size_t>(shown), 'H') + "Z");
  EXPECT_EQ(row(7), "   " + std::string(static_cast<size_t>(shown), 'H') + " Screen Colors Setup");
}

// The guide quotes each row of the help box's two pages as an indented line of its own, and
// the README's text capture is the first screen, row by row.
TEST_F(DoorScreen, TheGuideQuotesTheHelpBoxAndTheReadmeShowsTheScreen) {
  start("The Demo BBS");
  const std::string readme = sourceFile("README.md");
  size_t begin = readme.find("```text\n"), end = readme.find("\n```", begin);
  ASSERT_NE(begin, std::string::npos);
  std::vector<std::string> capture;
  std::istringstream lines(readme.substr(begin + 8, end - begin - 8));
  for (std::string line; std::getline(lines, line);) capture.push_back(trimRight(line));
  ASSERT_EQ(capture.size(), 25u);
  for (int r = 1; r <= 25; ++r)
    EXPECT_EQ(capture[static_cast<size_t>(r - 1)], row(r)) << "row " << r;

  const std::string guide = sourceFile("docs/sysop-guide.md");
  for (const char* last_row : {"More Help", "Magenta, Lt Magenta"}) {
    ASSERT_TRUE(term_->send("\x1bOP"));  // F1
    waitFor(5, last_row);
    for (int r = 2; r <= 5; ++r) {
      // Inside the frame: columns 6 to 71, as the page turn draws them.
      std::string text = trimRight(term_->screen().rowText(r, '#').substr(5, 66));
      EXPECT_NE(guide.find("\n    " + text + "\n"), std::string::npos)
          << "the guide does not quote row " << r << " of the help box: \"" << text << "\"";
    }
  }
}

}  // namespace
