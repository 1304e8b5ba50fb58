// hueward-door's own command line: its options, the drop file and the words for the door, the
// refused ones, the locale of each character set.

#include "launcher/launcher_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace launcher {
namespace {

using Args = std::vector<std::string>;

TEST(LauncherArgs, OptionsDropFileAndWordsForTheDoor) {
  ParsedArgs p = parseLauncherArgs({"--cp437", "--alias", "/bbs/DOOR.SYS", "/GN", "--utf8"});
  ASSERT_EQ(p.kind, ParsedArgs::Run);
  EXPECT_EQ(p.options.charset, Charset::Cp437);
  EXPECT_TRUE(p.options.use_alias);
  EXPECT_EQ(p.options.drop_path, "/bbs/DOOR.SYS");
  // The --utf8 behind the drop file is a word for the door, which is why the charset above is
  // still Cp437.
  EXPECT_EQ(p.options.extra, (Args{"/GN", "--utf8"}));

  // After "--" the next word is the drop file even though it starts with two dashes; without it
  // this name would be an unknown option.
  p = parseLauncherArgs({"--utf8", "--", "--odd-name/DOOR.SYS"});
  ASSERT_EQ(p.kind, ParsedArgs::Run);
  EXPECT_EQ(p.options.charset, Charset::Utf8);
  EXPECT_EQ(p.options.drop_path, "--odd-name/DOOR.SYS");

  EXPECT_EQ(parseLauncherArgs({"--help"}).kind, ParsedArgs::Help);
  EXPECT_EQ(parseLauncherArgs({}).kind, ParsedArgs::Error);
  // An option alone leaves i at the end of the words, so there is no drop file to take.
  EXPECT_EQ(parseLauncherArgs({"--cp437"}).kind, ParsedArgs::Error);
  EXPECT_EQ(parseLauncherArgs({"--latin1", "DOOR.SYS"}).error, "unknown option --latin1");

  // The first --idle is the launcher's, the second comes after the drop file and is handed on
  // unread, so idle_minutes stays 5.
  p = parseLauncherArgs({"--ansi", "--idle", "5", "DOOR.SYS", "--idle", "7"});
  ASSERT_EQ(p.kind, ParsedArgs::Run);
  EXPECT_TRUE(p.options.force_ansi);
  EXPECT_EQ(p.options.idle_minutes, 5);
  EXPECT_EQ(p.options.extra, (Args{"--idle", "7"}));
  p = parseLauncherArgs({"DOOR.SYS"});
  EXPECT_FALSE(p.options.force_ansi);
  EXPECT_EQ(p.options.idle_minutes, std::nullopt);
  // 0 must come back as a value: an empty optional means that no /I word is added, while 0 becomes
  // /I0.
  EXPECT_EQ(parseLauncherArgs({"--idle", "0", "DOOR.SYS"}).options.idle_minutes, 0);
  EXPECT_EQ(parseLauncherArgs({"--idle", "32767", "DOOR.SYS"}).options.idle_minutes, 32767);
  // A bad number of minutes is refused, as a bad option is.
  const std::string minutes = "--idle takes a whole number of minutes from 0 to 32767, not ";
  // The numbers run from a missing word to one beyond 16 bits (32768) and one beyond 32 bits. In
  // the last row --idle takes DOOR.SYS as its number, so the complaint is about the minutes, not
  // about a missing drop file.
  struct Bad {
    Args args;
    std::string error;
  } bad[] = {
      {{"--idle"}, "--idle needs a number of minutes"},
      {{"--idle", "x", "DOOR.SYS"}, minutes + "\"x\""},
      {{"--idle", "-1", "DOOR.SYS"}, minutes + "\"-1\""},
      {{"--idle", "+5", "DOOR.SYS"}, minutes + "\"+5\""},
      {{"--idle", "5m", "DOOR.SYS"}, minutes + "\"5m\""},
      {{"--idle", "", "DOOR.SYS"}, minutes + "\"\""},
      {{"--idle", "32768", "DOOR.SYS"}, minutes + "\"32768\""},
      {{"--idle", "99999999999", "DOOR.SYS"}, minutes + "\"99999999999\""},
      {{"--idle", "DOOR.SYS"}, minutes + "\"DOOR.SYS\""},
  };
  for (const auto& b : bad) {
    ParsedArgs got = parseLauncherArgs(b.args);
    EXPECT_EQ(got.kind, ParsedArgs::Error) << b.error;
    EXPECT_EQ(got.error, b.error);
  }
  EXPECT_EQ(localeFor(Charset::Cp437), "C");
  EXPECT_EQ(localeFor(Charset::Utf8), "C.UTF-8");
  EXPECT_EQ(localeFor(Charset::Inherit), std::nullopt);
}

}  // namespace
}  // namespace launcher
