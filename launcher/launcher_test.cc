#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "launcher/drop_file.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace launcher {
namespace {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;

// Lines joined with the given line end, one after every line.
std::string join(const Args& lines, const std::string& end) {
  std::string out;
  for (const auto& l : lines) out += l + end;
  return out;
}

// A DOOR.SYS of the given length: the fields the launcher reads filled in, the rest generic.
Args doorSys(int count) {
  Args lines;
  for (int i = 1; i <= count; ++i) {
    switch (i) {
      case 1:
        lines.push_back("COM0:");
        break;
      case 4:
        lines.push_back("3");
        break;
      case 10:
        lines.push_back("Night Owl");
        break;
      case 15:
        lines.push_back("110");
        break;
      case 18:
        lines.push_back("2700");
        break;
      case 19:
        lines.push_back("45");
        break;
      case 21:
        lines.push_back("24");
        break;
      case 36:
        lines.push_back("Hooter");
        break;
      default:
        lines.push_back("X");
        break;
    }
  }
  return lines;
}

// Comm type 0: the caller on the standard streams.
const Args kDoor32 = {"0",  "0", "38400", "Some BBS 1.0", "17", "Night Owl", "Hooter", "110",
                      "45", "1", "3"};
const Args kDorInfo = {"Some BBS", "Ann",        "Sysop", "COM0", "0 BAUD,N,8,1", "0", "NIGHT",
                       "OWL",      "Lewisville", "1",     "110",  "45",           "-1"};

TEST(DropFormat, NamedByTheBaseNameInAnyCase) {
  struct Case {
    const char* path;
    std::optional<DropFormat> format;
  } cases[] = {
      {"DOOR.SYS", DropFormat::DoorSys},     {"/bbs/node1/door.sys", DropFormat::DoorSys},
      {"Door32.Sys", DropFormat::Door32Sys}, {"/tmp/DORINFO1.DEF", DropFormat::DorInfo},
      {"dorinfo3.def", DropFormat::DorInfo}, {"DORINFO12.DEF", DropFormat::DorInfo},
      {"DORINFOA.DEF", DropFormat::DorInfo}, {"DORINFO.DEF", DropFormat::DorInfo},
      {"DOOR.SYS.bak", std::nullopt},        {"DOOR.SYS/", std::nullopt},
      {"CHAIN.TXT", std::nullopt},           {"DORINFO-1.DEF", std::nullopt},
      {"/DOOR.SYS/x", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(dropFormatOf(c.path), c.format) << c.path;
}

TEST(DropFile, FieldsOfEachFormatBecomeTheDoorsOptions) {
  struct Case {
    const char* what;
    DropFormat format;
    std::string text;
    bool alias;
    Args expected;
  } cases[] = {
      {"DOOR.SYS 52 lines CR LF",
       DropFormat::DoorSys,
       join(doorSys(52), "\r\n"),
       false,
       {"/UNight_Owl", "/A110", "/O3", "/T45", "/M45"}},
      {"DOOR.SYS LF",
       DropFormat::DoorSys,
       join(doorSys(52), "\n"),
       false,
       {"/UNight_Owl", "/A110", "/O3", "/T45", "/M45"}},
      {"DOOR.SYS of the short 31-line kind",
       DropFormat::DoorSys,
       join(doorSys(31), "\r\n"),
       false,
       {"/UNight_Owl", "/A110", "/O3", "/T45", "/M45"}},
      {"DOOR.SYS, last line without an end",
       DropFormat::DoorSys,
       join(doorSys(18), "\r\n") + "45",
       false,
       {"/UNight_Owl", "/A110", "/O3", "/T45", "/M45"}},
      {"DOOR.SYS with the handle",
       DropFormat::DoorSys,
       join(doorSys(52), "\r\n"),
       true,
       {"/UHooter", "/A110", "/O3", "/T45", "/M45"}},
      {"DOOR32.SYS",
       DropFormat::Door32Sys,
       join(kDoor32, "\r\n"),
       false,
       {"/UNight_Owl", "/A110", "/O3", "/T45", "/M45"}},
      {"DOOR32.SYS with the handle, LF",
       DropFormat::Door32Sys,
       join(kDoor32, "\n"),
       true,
       {"/UHooter", "/A110", "/O3", "/T45", "/M45"}},
      {"DORINFO: first and last name, no node",
       DropFormat::DorInfo,
       join(kDorInfo, "\r\n"),
       false,
       {"/UNIGHT_OWL", "/A110", "/T45", "/M45"}},
      {"DORINFO: --alias changes nothing",
       DropFormat::DorInfo,
       join(kDorInfo, "\n"),
       true,
       {"/UNIGHT_OWL", "/A110", "/T45", "/M45"}},
  };
  for (const auto& c : cases) {
    DoorArgs got = doorArgsFromDropFile(c.format, c.text, c.alias);
    EXPECT_TRUE(got.ok) << c.what << ": " << got.error;
    EXPECT_EQ(got.args, c.expected) << c.what;
  }
}

TEST(DropFile, DoorSysPageLengthBecomesTheDoorsHeight) {
  struct Case {
    const char* line21;
    std::optional<int> page_length;
  } cases[] = {
      {"24", 24},
      {" 43 ", 43},
      {"023", 23},
      {"0", std::nullopt},
      {"-24", std::nullopt},
      {"", std::nullopt},
      {"24 lines", std::nullopt},
      {"99999999999", std::nullopt},
  };
  for (const auto& c : cases) {
    Args lines = doorSys(52);
    lines[20] = c.line21;
    DoorArgs got = doorArgsFromDropFile(DropFormat::DoorSys, join(lines, "\r\n"), false);
    ASSERT_TRUE(got.ok) << c.line21 << ": " << got.error;
    EXPECT_EQ(got.page_length, c.page_length) << '"' << c.line21 << '"';
    EXPECT_EQ(got.socket_handle, std::nullopt);
  }
  // A DOOR.SYS that ends before line 21 still starts the door, without a height.
  DoorArgs got = doorArgsFromDropFile(DropFormat::DoorSys, join(doorSys(19), "\n"), false);
  ASSERT_TRUE(got.ok) << got.error;
  EXPECT_EQ(got.page_length, std::nullopt);
  // Only DOOR.SYS has a page length: DORINFO's line 21 does not exist, DOOR32.SYS has none.
  EXPECT_EQ(doorArgsFromDropFile(DropFormat::DorInfo, join(kDorInfo, "\n"), false).page_length,
            std::nullopt);
}

TEST(DropFile, Door32CommTypeGivesTheCallersLine) {
  struct Case {
    const char* line1;
    const char* line2;
    std::optional<int> socket_handle;
    const char* error;  // nullptr: accepted
  } cases[] = {
      {"0", "0", std::nullopt, nullptr},
      {"0", "not read for a local caller", std::nullopt, nullptr},
      {"2", "5", 5, nullptr},
      {" 2 ", "0", 0, nullptr},
      {"2", "", std::nullopt, "line 2 (the socket handle) is not a whole number: \"\""},
      {"2", "-1", std::nullopt, "line 2 (the socket handle) is not a whole number: \"-1\""},
      {"2", "99999999999", std::nullopt,
       "line 2 (the socket handle) is not a whole number: \"99999999999\""},
      {"1", "1", std::nullopt,
       "line 1 (the comm type) is 1, a serial port, which hueward-door cannot take over; set "
       "the door up with the caller on standard input and output (comm type 0) or on a socket "
       "(comm type 2)"},
      {"3", "5", std::nullopt,
       "line 1 (the comm type) is \"3\", not 0 (local), 1 (serial) or 2 "
       "(telnet)"},
      {"", "5", std::nullopt,
       "line 1 (the comm type) is \"\", not 0 (local), 1 (serial) or 2 "
       "(telnet)"},
  };
  for (const auto& c : cases) {
    Args lines = kDoor32;
    lines[0] = c.line1;
    lines[1] = c.line2;
    DoorArgs got = doorArgsFromDropFile(DropFormat::Door32Sys, join(lines, "\r\n"), false);
    EXPECT_EQ(got.ok, c.error == nullptr) << c.line1 << "/" << c.line2 << ": " << got.error;
    EXPECT_EQ(got.error, c.error ? c.error : "") << c.line1 << "/" << c.line2;
    if (got.ok) {
      EXPECT_EQ(got.socket_handle, c.socket_handle) << c.line1 << "/" << c.line2;
      EXPECT_EQ(got.args, (Args{"/UNight_Owl", "/A110", "/O3", "/T45", "/M45"}));
    }
  }
}

TEST(DropFile, FieldValuesAreTrimmedAndNamesKeepTheirInnerSpacing) {
  Args lines = kDorInfo;
  lines[6] = "  Mary  Ann ";
  lines[7] = "";  // a one-word name: no last name
  lines[10] = " 20\t";
  DoorArgs got = doorArgsFromDropFile(DropFormat::DorInfo, join(lines, "\r\n"), false);
  ASSERT_TRUE(got.ok) << got.error;
  EXPECT_EQ(got.args, (Args{"/UMary__Ann", "/A20", "/T45", "/M45"}));
}

TEST(DropFile, ShortOrBadFilesAreRefusedWithTheLineNamed) {
  struct Case {
    const char* what;
    DropFormat format;
    std::string text;
    bool alias;
    const char* message_part;
  } cases[] = {
      {"empty DOOR.SYS", DropFormat::DoorSys, "", false, "it has 0 lines"},
      {"DOOR.SYS cut before the minutes", DropFormat::DoorSys, join(doorSys(18), "\r\n"), false,
       "line 19 (the minutes left) is missing"},
      {"DOOR.SYS cut before the name", DropFormat::DoorSys, join(doorSys(9), "\n"), false,
       "it has 9 lines, and line 10 (the caller's name) is missing"},
      {"31-line DOOR.SYS has no handle", DropFormat::DoorSys, join(doorSys(31), "\r\n"), true,
       "line 36 (the caller's handle) is missing"},
      {"DOOR32.SYS without the node line", DropFormat::Door32Sys,
       join(Args(kDoor32.begin(), kDoor32.end() - 1), "\r\n"), false,
       "line 11 (the node number) is missing"},
      {"DORINFO of 11 lines", DropFormat::DorInfo,
       join(Args(kDorInfo.begin(), kDorInfo.begin() + 11), "\r\n"), false,
       "line 12 (the minutes left) is missing"},
  };
  for (const auto& c : cases) {
    DoorArgs got = doorArgsFromDropFile(c.format, c.text, c.alias);
    EXPECT_FALSE(got.ok) << c.what;
    EXPECT_NE(got.error.find(c.message_part), std::string::npos) << c.what << ": " << got.error;
  }

  Args bad = kDoor32;
  bad[7] = "high";
  DoorArgs got = doorArgsFromDropFile(DropFormat::Door32Sys, join(bad, "\n"), false);
  EXPECT_FALSE(got.ok);
  EXPECT_EQ(got.error, "line 8 (the security level) is not a whole number: \"high\"");

  Args nameless = doorSys(52);
  nameless[9] = "   ";
  got = doorArgsFromDropFile(DropFormat::DoorSys, join(nameless, "\r\n"), false);
  EXPECT_FALSE(got.ok);
  EXPECT_EQ(got.error, "line 10 (the caller's name) is empty");
}

TEST(LauncherArgs, OptionsDropFileAndWordsForTheDoor) {
  ParsedArgs p = parseLauncherArgs({"--cp437", "--alias", "/bbs/DOOR.SYS", "/GN", "--utf8"});
  ASSERT_EQ(p.kind, ParsedArgs::Run);
  EXPECT_EQ(p.options.charset, Charset::Cp437);
  EXPECT_TRUE(p.options.use_alias);
  EXPECT_EQ(p.options.drop_path, "/bbs/DOOR.SYS");
  EXPECT_EQ(p.options.extra, (Args{"/GN", "--utf8"}));

  p = parseLauncherArgs({"--utf8", "--", "--odd-name/DOOR.SYS"});
  ASSERT_EQ(p.kind, ParsedArgs::Run);
  EXPECT_EQ(p.options.charset, Charset::Utf8);
  EXPECT_EQ(p.options.drop_path, "--odd-name/DOOR.SYS");

  EXPECT_EQ(parseLauncherArgs({"--help"}).kind, ParsedArgs::Help);
  EXPECT_EQ(parseLauncherArgs({}).kind, ParsedArgs::Error);
  EXPECT_EQ(parseLauncherArgs({"--cp437"}).kind, ParsedArgs::Error);
  EXPECT_EQ(parseLauncherArgs({"--latin1", "DOOR.SYS"}).error, "unknown option --latin1");
  EXPECT_EQ(localeFor(Charset::Cp437), "C");
  EXPECT_EQ(localeFor(Charset::Utf8), "C.UTF-8");
  EXPECT_EQ(localeFor(Charset::Inherit), std::nullopt);
}

// The real launcher, copied into a door directory beside a fake HUEWARD that records the
// command line and the locale it was started with.
class LauncherBinary : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = tmp_.path();
    hue_test_support::makeDoorDir((dir_ / "doors").string(), {"hueward-door"});
    fs::create_directories(dir_ / "node1");
    write(dir_ / "doors" / "HUEWARD",
          "#!/bin/sh\n"
          "{ echo \"LC_ALL=${LC_ALL-unset} LINES=${LINES-unset}\"; "
          "for a in \"$0\" \"$@\"; do echo \"$a\"; done; } "
          "> \"$(dirname \"$0\")/started.txt\"\n"
          "exit 7\n");
    fs::permissions(dir_ / "doors" / "HUEWARD", fs::perms::owner_all);
  }
  static void write(const fs::path& p, const std::string& text) {
    hue_test_support::writeText(p.string(), text);
  }
  // Runs the launcher with the given arguments (already quoted for the shell), after the shell
  // text before (a pipe into it); returns its exit status and collects its standard error.
  int run(const std::string& args, const std::string& before = "") {
    fs::remove(dir_ / "doors" / "started.txt");
    hue_test_support::Launch l;
    l.argv = {"/bin/sh", "-c",
              before + "exec '" + (dir_ / "doors" / "hueward-door").string() + "' " + args};
    l.unset_env = {"LC_ALL"};
    l.env = {{"LINES", "99"}};
    l.err = hue_test_support::Stream::pipe();
    hue_test_support::Result r = hue_test_support::run(l);
    stderr_ = r.error;
    return r.code;
  }
  Args started() {
    std::ifstream in(dir_ / "doors" / "started.txt");
    Args lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
  }
  hue_test_support::TempDir tmp_{"hueward-door-test"};
  fs::path dir_;
  std::string stderr_;
};

TEST_F(LauncherBinary, StartsTheDoorBesideItWithTheCallersOptionsAndLocale) {
  const std::string door = (dir_ / "doors" / "HUEWARD").string();
  struct Case {
    const char* file;
    std::string text;
    std::string flags;
    Args expected;
  } cases[] = {
      {"DOOR.SYS",
       join(doorSys(52), "\r\n"),
       "--cp437",
       {"LC_ALL=C LINES=24", door, "/UNight_Owl", "/A110", "/O3", "/T45", "/M45"}},
      {"door32.sys",
       join(kDoor32, "\n"),
       "--utf8",
       {"LC_ALL=C.UTF-8 LINES=99", door, "/UNight_Owl", "/A110", "/O3", "/T45", "/M45"}},
      {"DORINFO1.DEF",
       join(kDorInfo, "\r\n"),
       "",
       {"LC_ALL=unset LINES=99", door, "/UNIGHT_OWL", "/A110", "/T45", "/M45"}},
  };
  for (const auto& c : cases) {
    const fs::path drop = dir_ / "node1" / c.file;
    write(drop, c.text);
    // The door's own exit status comes back through the launcher.
    EXPECT_EQ(run(c.flags + " '" + drop.string() + "' /GN"), 7) << c.file << ": " << stderr_;
    Args expected = c.expected;
    expected.push_back("/GN");
    EXPECT_EQ(started(), expected) << c.file;
    fs::remove(drop);
  }
}

TEST_F(LauncherBinary, MissingShortOrUnnamedDropFilesEndWithCode1AndAMessage) {
  const fs::path missing = dir_ / "node1" / "DOOR.SYS";
  EXPECT_EQ(run("'" + missing.string() + "'"), 1);
  EXPECT_EQ(stderr_, "hueward-door: cannot read the drop file " + missing.string() +
                         ": No such file or directory\n");

  const fs::path shortfile = dir_ / "node1" / "DOOR32.SYS";
  write(shortfile, "2\r\n5\r\n");
  EXPECT_EQ(run("'" + shortfile.string() + "'"), 1);
  EXPECT_EQ(stderr_, "hueward-door: drop file " + shortfile.string() +
                         ": the file is short: it has 2 lines, and line 6 (the caller's name) is "
                         "missing\n");

  const fs::path other = dir_ / "node1" / "CALLER.TXT";
  write(other, join(kDoor32, "\n"));
  EXPECT_EQ(run("'" + other.string() + "'"), 1);
  EXPECT_NE(stderr_.find("cannot tell the format"), std::string::npos) << stderr_;

  // A FIFO in the drop file's place is refused at once, never waited on.
  const fs::path fifo = dir_ / "node1" / "DORINFO1.DEF";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(run("'" + fifo.string() + "'"), 1);
  EXPECT_EQ(stderr_,
            "hueward-door: cannot read the drop file " + fifo.string() + ": not a regular file\n");
  const fs::path directory = dir_ / "node2" / "DOOR.SYS";
  fs::create_directories(directory);
  EXPECT_EQ(run("'" + directory.string() + "'"), 1);
  EXPECT_EQ(stderr_,
            "hueward-door: cannot read the drop file " + directory.string() + ": Is a directory\n");

  EXPECT_EQ(run(""), 1);
  EXPECT_NE(stderr_.find("no drop file given"), std::string::npos) << stderr_;
  EXPECT_TRUE(started().empty());

  write(dir_ / "node1" / "DOOR.SYS", join(doorSys(52), "\r\n"));
  fs::remove(dir_ / "doors" / "HUEWARD");
  EXPECT_EQ(run("'" + (dir_ / "node1" / "DOOR.SYS").string() + "'"), 1);
  EXPECT_EQ(stderr_, "hueward-door: cannot start " + (dir_ / "doors" / "HUEWARD").string() +
                         ": No such file or directory\n");
}

// DOOR32.SYS with comm type 2 names the caller's socket; anything else under that handle, and
// a serial line, end the launcher with a message before the door starts.
TEST_F(LauncherBinary, Door32HandlesThatAreNotSocketsAndSerialLinesAreRefused) {
  const fs::path drop = dir_ / "node1" / "DOOR32.SYS";
  const fs::path file = dir_ / "node1" / "some.file";
  write(file, "x");
  struct Case {
    const char* comm_type;
    const char* handle;
    std::string shell;  // what the shell opens or closes for the launcher, around its command
    std::string message;
  } cases[] = {
      {"2", "9", "9<&-",
       "line 2 (the socket handle) is 9, which is not an open handle of this process"},
      {"2", "7", "7<'" + file.string() + "'",
       "line 2 (the socket handle) is 7, a file, not a socket"},
      {"2", "7", "7</dev/null",
       "line 2 (the socket handle) is 7, a character device, not a socket"},
      {"2", "0", "|", "line 2 (the socket handle) is 0, a pipe, not a socket"},
      {"1", "0", "",
       "line 1 (the comm type) is 1, a serial port, which hueward-door cannot take over; set the "
       "door up with the caller on standard input and output (comm type 0) or on a socket (comm "
       "type 2)"},
  };
  for (const auto& c : cases) {
    Args lines = kDoor32;
    lines[0] = c.comm_type;
    lines[1] = c.handle;
    write(drop, join(lines, "\r\n"));
    const std::string quoted = "'" + drop.string() + "'";
    // "|": the launcher's standard input is a pipe.
    int code = c.shell == "|" ? run(quoted, "echo | ") : run(quoted + " " + c.shell);
    EXPECT_EQ(code, 1) << c.shell;
    EXPECT_EQ(stderr_, "hueward-door: drop file " + drop.string() + ": " + c.message + "\n")
        << c.shell;
    EXPECT_TRUE(started().empty()) << c.shell;
  }
}

}  // namespace
}  // namespace launcher
