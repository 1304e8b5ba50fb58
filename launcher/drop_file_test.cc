// The drop file's text to HUEWARD's options, by tables of small drop files of every format.

#include "launcher/drop_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "launcher/testing/drop_file_samples.h"
#include "platform/sim/sim_files.h"

namespace launcher {
namespace {

using testing_samples::Args;
using testing_samples::doorSys;
using testing_samples::join;
using testing_samples::kChain;
using testing_samples::kDoor32;
using testing_samples::kDorInfo;
using testing_samples::sampleOf;
using testing_samples::withLine;

// Only the part after the last slash is matched, and it must match whole: "DOOR.SYS/" leaves an
// empty base name and "/DOOR.SYS/x" leaves "x", so neither names a format. DORINFO alone has
// name_middle set, which is why DORINFO12.DEF and DORINFO.DEF (an empty middle) are taken while
// CHAIN1.TXT is not; the hyphen of DORINFO-1.DEF is neither letter nor digit.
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
      {"CHAIN.TXT", DropFormat::ChainTxt},   {"/bbs/node1/chain.txt", DropFormat::ChainTxt},
      {"CHAIN1.TXT", std::nullopt},          {"CHAIN.TXT.1", std::nullopt},
      {"DORINFO-1.DEF", std::nullopt},       {"/DOOR.SYS/x", std::nullopt},
      {"CALLER.TXT", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(dropFormatOf(c.path), c.format) << c.path;
}

TEST(DropFile, FieldsOfEachFormatBecomeTheDoorsOptions) {
  struct Case {
    const char* what;
    DropFormat format;
    std::string text;
    // With true the name comes from the row's alias line. DORINFO's row has alias 0, so the flag
    // falls back to its first and last name instead of refusing the file.
    bool alias;
    // The whole list is compared, so the order counts and an option too many fails. DORINFO and
    // CHAIN.TXT expect four entries, not five, because their rows have node 0 and /O is then left
    // out.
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
      {"CHAIN.TXT: the real name, minutes of its seconds, no node",
       DropFormat::ChainTxt,
       join(kChain, "\r\n"),
       false,
       {"/UNight_Owl", "/A110", "/T45", "/M45"}},
      {"CHAIN.TXT with the handle, LF",
       DropFormat::ChainTxt,
       join(kChain, "\n"),
       true,
       {"/UHooter", "/A110", "/T45", "/M45"}},
      {"CHAIN.TXT of its first 16 lines",
       DropFormat::ChainTxt,
       join(Args(kChain.begin(), kChain.begin() + 16), "\r\n"),
       false,
       {"/UNight_Owl", "/A110", "/T45", "/M45"}},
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
    // ASSERT stops at the first refusal, because the fields compared below mean something only
    // when the file was accepted.
    ASSERT_TRUE(got.ok) << c.line21 << ": " << got.error;
    EXPECT_EQ(got.page_length, c.page_length) << '"' << c.line21 << '"';
    // DOOR.SYS's row has comm_type 0, so no socket can come out of it and the door keeps the
    // standard streams.
    EXPECT_EQ(got.socket_handle, std::nullopt);
  }
  // A DOOR.SYS that ends before line 21 still starts the door, without a height.
  DoorArgs got = doorArgsFromDropFile(DropFormat::DoorSys, join(doorSys(19), "\n"), false);
  ASSERT_TRUE(got.ok) << got.error;
  EXPECT_EQ(got.page_length, std::nullopt);
  // DORINFO and DOOR32.SYS have no page length.
  EXPECT_EQ(doorArgsFromDropFile(DropFormat::DorInfo, join(kDorInfo, "\n"), false).page_length,
            std::nullopt);
  EXPECT_EQ(doorArgsFromDropFile(DropFormat::Door32Sys, join(kDoor32, "\n"), false).page_length,
            std::nullopt);
}

// CHAIN.TXT's line 10, the screen rows, is the caller's page length.
TEST(DropFile, ChainTxtScreenRowsBecomeTheDoorsHeight) {
  struct Case {
    const char* line10;
    std::optional<int> page_length;
  } cases[] = {{"24", 24}, {"50", 50}, {"0", std::nullopt}, {"rows", std::nullopt}};
  for (const auto& c : cases) {
    DoorArgs got = doorArgsFromDropFile(DropFormat::ChainTxt,
                                        join(withLine(kChain, 10, c.line10), "\r\n"), false);
    ASSERT_TRUE(got.ok) << c.line10 << ": " << got.error;
    EXPECT_EQ(got.page_length, c.page_length) << c.line10;
    EXPECT_EQ(got.socket_handle, std::nullopt);
  }
}

TEST(DropFile, Door32CommTypeGivesTheCallersLine) {
  struct Case {
    const char* line1;
    const char* line2;
    // Handle 0 is a valid socket handle, so " 2 " with "0" expects an optional holding 0. Code
    // that tests the value instead of the optional would mistake it for a caller on the standard
    // streams.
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
    // An accepted file must leave the error empty. The null pointer is replaced by "" first,
    // because comparing a std::string with a null char pointer is undefined.
    EXPECT_EQ(got.error, c.error ? c.error : "") << c.line1 << "/" << c.line2;
    if (got.ok) {
      EXPECT_EQ(got.socket_handle, c.socket_handle) << c.line1 << "/" << c.line2;
      // The options are the same for a local and a telnet caller: the socket travels in
      // socket_handle alone and never appears on the door's command line.
      EXPECT_EQ(got.args, (Args{"/UNight_Owl", "/A110", "/O3", "/T45", "/M45"}));
    }
  }
}

// Trimming takes blanks and tabs off the ends only. "  Mary  Ann " becomes "Mary  Ann", and each
// of its two inner spaces becomes an underscore, giving Mary__Ann. The empty last name must add no
// joining space, or the name would end in an underscore.
TEST(DropFile, FieldValuesAreTrimmedAndNamesKeepTheirInnerSpacing) {
  Args lines = kDorInfo;
  lines[6] = "  Mary  Ann ";
  lines[7] = "";  // a one-word name: no last name
  lines[10] = " 20\t";
  DoorArgs got = doorArgsFromDropFile(DropFormat::DorInfo, join(lines, "\r\n"), false);
  ASSERT_TRUE(got.ok) << got.error;
  EXPECT_EQ(got.args, (Args{"/UMary__Ann", "/A20", "/T45", "/M45"}));
}

// Numbers are handed to the door as its 16 bits and its status line hold them, never to be
// wrapped there: more minutes than 9,999 are 9,999, none or fewer than none 0 (no time left);
// levels past -99 or 999 are those; nodes past either end of the 16 bits are that end. In each
// format's line, and in every format.
TEST(DropFile, NumbersAreCappedAtWhatTheDoorHoldsNeverWrapped) {
  // A number beyond the range is capped, not refused, even thirty nines, which fit no built-in
  // integer; the parser must therefore saturate while it reads. Minutes and levels stop at the
  // status line's limits, but a node of 100 stays 100 and only 32768 and up become 32767. A plus
  // sign and leading zeros are accepted and dropped, so "+0045" is handed over as 45.
  struct Case {
    std::string minutes, level, node;
    std::string passed_minutes, passed_level, passed_node;
  } cases[] = {
      {"0", "110", "3", "0", "110", "3"},
      {"45", "110", "3", "45", "110", "3"},
      {"9999", "999", "99", "9999", "999", "99"},
      {"10000", "1000", "100", "9999", "999", "100"},
      {"32767", "32767", "32767", "9999", "999", "32767"},
      {"32768", "32768", "32768", "9999", "999", "32767"},
      {"99999", "99999", "99999", "9999", "999", "32767"},
      {"-5", "-99", "-32768", "0", "-99", "-32768"},
      {"-99999", "-100", "-99999", "0", "-99", "-32768"},
      {"+0045", "0110", "+03", "45", "110", "3"},
      {std::string(30, '9'), std::string(30, '9'), "-" + std::string(30, '9'), "9999", "999",
       "-32768"},
  };
  for (const auto& c : cases) {
    const std::string what = c.minutes + " " + c.level + " " + c.node;
    // The same minutes are expected twice, after /T and after /M, because the file gives only one
    // time.
    const Args expected = {"/UNight_Owl", "/A" + c.passed_level, "/O" + c.passed_node,
                           "/T" + c.passed_minutes, "/M" + c.passed_minutes};
    // The three lines are replaced together, so each format is checked with all its numbers at the
    // edge at once. The line numbers are those of the format's row in kDropFormats and must be
    // changed with it.
    Args door_sys =
        withLine(withLine(withLine(doorSys(52), 19, c.minutes), 15, c.level), 4, c.node);
    Args door32 = withLine(withLine(withLine(kDoor32, 9, c.minutes), 8, c.level), 11, c.node);
    Args dorinfo = withLine(withLine(kDorInfo, 12, c.minutes), 11, c.level);
    // Only the level is replaced: CHAIN.TXT has no node, and its time is in seconds, so the minute
    // values would not fit the expected list. Its time stays the sample's 45 minutes here.
    Args chain = withLine(kChain, 11, c.level);
    DoorArgs got = doorArgsFromDropFile(DropFormat::DoorSys, join(door_sys, "\r\n"), false);
    EXPECT_EQ(got.args, expected) << "DOOR.SYS " << what << ": " << got.error;
    // DoorArgs::node must hold the capped number, the one the door is given, not the number as the
    // file has it; otherwise the log and the door would name different nodes.
    EXPECT_EQ(got.node, std::stoi(c.passed_node)) << what;
    got = doorArgsFromDropFile(DropFormat::Door32Sys, join(door32, "\r\n"), false);
    EXPECT_EQ(got.args, expected) << "DOOR32.SYS " << what << ": " << got.error;
    got = doorArgsFromDropFile(DropFormat::DorInfo, join(dorinfo, "\r\n"), false);
    EXPECT_EQ(got.args, (Args{"/UNIGHT_OWL", "/A" + c.passed_level, "/T" + c.passed_minutes,
                              "/M" + c.passed_minutes}))
        << "DORINFO " << what << ": " << got.error;
    got = doorArgsFromDropFile(DropFormat::ChainTxt, join(chain, "\r\n"), false);
    EXPECT_EQ(got.args, (Args{"/UNight_Owl", "/A" + c.passed_level, "/T45", "/M45"}))
        << "CHAIN.TXT " << what << ": " << got.error;
  }
}

// CHAIN.TXT gives the time left in seconds: the door gets its whole minutes, capped as minutes
// are.
TEST(DropFile, ChainTxtSecondsLeftAreTheWholeMinutesLeft) {
  // The seconds are divided before the cap is applied: 599999 / 60 is 9999 with 59 over, and
  // 600000 / 60 is 10000, capped to 9999. Capping the seconds at 9999 first would leave only 166
  // minutes. The division drops the rest, so 2759 is 45 minutes and 59 is 0, no time left.
  struct Case {
    std::string seconds, minutes;
  } cases[] = {
      {"2700", "45"},
      {"2759", "45"},
      {"59", "0"},
      {"60", "1"},
      {"0", "0"},
      {"-60", "0"},
      {"+0120", "2"},
      {"599999", "9999"},
      {"600000", "9999"},
      {"86220", "1437"},
      {std::string(30, '9'), "9999"},
  };
  for (const auto& c : cases) {
    DoorArgs got = doorArgsFromDropFile(DropFormat::ChainTxt,
                                        join(withLine(kChain, 16, c.seconds), "\r\n"), false);
    EXPECT_EQ(got.args, (Args{"/UNight_Owl", "/A110", "/T" + c.minutes, "/M" + c.minutes}))
        << c.seconds << ": " << got.error;
  }
}

// For the log of a refusal, the caller is known as far as the lines used go.
TEST(DropFile, TheCallerIsKnownAsFarAsTheFileGoes) {
  DoorArgs got = doorArgsFromDropFile(DropFormat::DoorSys,
                                      join(withLine(doorSys(52), 15, "high"), "\r\n"), false);
  EXPECT_FALSE(got.ok);
  EXPECT_EQ(got.caller_name, "Night_Owl");
  EXPECT_EQ(got.node, 3);
  got = doorArgsFromDropFile(DropFormat::Door32Sys,
                             join(Args(kDoor32.begin(), kDoor32.begin() + 7), "\n"), false);
  EXPECT_FALSE(got.ok);
  EXPECT_EQ(got.caller_name, "Night_Owl");
  EXPECT_EQ(got.node, std::nullopt);
  got = doorArgsFromDropFile(DropFormat::Door32Sys, "", false);
  EXPECT_EQ(got.caller_name, "");
}

TEST(DropFile, ShortOrBadFilesAreRefusedWithTheLineNamed) {
  struct Case {
    const char* what;
    DropFormat format;
    std::string text;
    bool alias;
    // Only a part of the message is compared, so the wording around it may change without touching
    // these cases.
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
      {"CHAIN.TXT of 15 lines", DropFormat::ChainTxt,
       join(Args(kChain.begin(), kChain.begin() + 15), "\r\n"), false,
       "it has 15 lines, and line 16 (the seconds left) is missing"},
      {"CHAIN.TXT of one line", DropFormat::ChainTxt, "12\r\n", false,
       "it has 1 line, and line 3 (the caller's name) is missing"},
      {"CHAIN.TXT of one line, the handle", DropFormat::ChainTxt, "12\r\n", true,
       "it has 1 line, and line 2 (the caller's handle) is missing"},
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
  // Three blanks are nothing once trimmed. A door started without a name would not know its
  // caller, so the file is refused instead of passing a bare /U.
  nameless[9] = "   ";
  got = doorArgsFromDropFile(DropFormat::DoorSys, join(nameless, "\r\n"), false);
  EXPECT_FALSE(got.ok);
  EXPECT_EQ(got.error, "line 10 (the caller's name) is empty");

  // A caller of WWIV may have no real name on file: with --alias the handle is taken.
  got = doorArgsFromDropFile(DropFormat::ChainTxt, join(withLine(kChain, 3, ""), "\r\n"), false);
  EXPECT_EQ(got.error, "line 3 (the caller's name) is empty");
  got = doorArgsFromDropFile(DropFormat::ChainTxt, join(withLine(kChain, 16, "1h"), "\r\n"), false);
  EXPECT_EQ(got.error, "line 16 (the seconds left) is not a whole number: \"1h\"");
}

// Each row of the table: a file that ends after the lines the row needs is taken (with the
// handle's line too for --alias), one line fewer is refused naming the first line missing, and
// nothing after the last line the row uses is read.
TEST(DropFile, EachFormatNeedsItsLinesAndReadsNoFurther) {
  // The loop runs over the table itself, so a new row is tested as soon as sampleOf has a sample
  // for its format. That sample must have at least as many lines as the row needs, or the
  // iterators below would run past its end.
  for (const DropFormatRow& row : kDropFormats) {
    for (bool alias : {false, true}) {
      SCOPED_TRACE(std::string(row.shown_name) + (alias ? " --alias" : ""));
      const Args sample = sampleOf(row.format);
      // The handle's line raises the need only where it lies beyond the others: DOOR.SYS goes from
      // 19 to 36, DOOR32.SYS stays at 11 (handle on 7), CHAIN.TXT at 16 (handle on 2) and DORINFO,
      // with alias 0, at 12.
      const int needed = alias ? std::max(row.lines_needed, row.alias) : row.lines_needed;
      const Args enough(sample.begin(), sample.begin() + needed);
      DoorArgs got = doorArgsFromDropFile(row.format, join(enough, "\r\n"), alias);
      EXPECT_TRUE(got.ok) << got.error;
      got = doorArgsFromDropFile(row.format, join(Args(enough.begin(), enough.end() - 1), "\r\n"),
                                 alias);
      // The comma and the opening bracket around the number keep the search exact: it must be the
      // missing line's number with its words after it, not the count of lines or a longer number
      // that begins the same.
      EXPECT_NE(got.error.find(", and line " + std::to_string(needed) + " ("), std::string::npos)
          << got.error;
      const int last = lastLineUsed(row.format, alias);
      // The last line used can lie past the last one needed: DOOR.SYS needs 19 lines but also
      // reads the graphics mode on 20 and the page length on 21 when they are there.
      EXPECT_GE(last, needed);
      EXPECT_NE(lineRead(row.format, last), "");
      if (alias) {
        for (int line = last + 1; line <= 60; ++line) EXPECT_EQ(lineRead(row.format, line), "");
      }
      // What comes after the last line used changes nothing, whatever it holds.
      const Args used(sample.begin(), sample.begin() + std::min<int>(last, sample.size()));
      // 65536 NUL bytes push the text over kDropFileReadLimit, so this also shows that the length
      // limit concerns the lines in use and not the size of the file.
      EXPECT_EQ(doorArgsFromDropFile(
                    row.format, join(used, "\r\n") + std::string(1 << 16, '\0') + "\r\n", alias)
                    .args,
                doorArgsFromDropFile(row.format, join(sample, "\r\n"), alias).args);
    }
  }
}

const Args kCaller = {"/UNight_Owl", "/A110", "/O3", "/T45", "/M45"};

// A control character is refused wherever it stands in a field for the door, once blanks and tabs
// are off the ends: a tab inside "Hoo\tter" counts, and so does a NUL at the end of "3\0". A CR
// that no LF follows, as in "Night\rOwl", does not end the line but belongs to the name.
TEST(DropFile, ControlCharactersInFieldsHandedToTheDoorAreRefusedWithTheLine) {
  using namespace std::string_literals;
  struct Case {
    DropFormat format;
    Args lines;
    int line;
    // A std::string with the s suffix, because a plain literal would end at its first NUL. Some
    // literals are split since an escape takes the digits after it: "\x7f5" would be one hex
    // escape, and "\0110" would begin with the octal escape \011, a tab.
    std::string value;
    bool alias;
    // Control characters are shown with a caret and the character 64 places up: 0 is ^@, 1 is ^A
    // and 27 is ^[. 127 is ^?. The message itself thus carries no raw control character to the
    // terminal or log.
    std::string error;
  } cases[] = {
      {DropFormat::DoorSys, doorSys(52), 10, "Jo\0hn"s, false,
       "line 10 (the caller's name) holds a control character (^@)"},
      {DropFormat::DoorSys, doorSys(52), 36, "Ho\x1boter", true,
       "line 36 (the caller's handle) holds a control character (^[)"},
      {DropFormat::DoorSys, doorSys(52), 15, "1\x01", false,
       "line 15 (the security level) holds a control character (^A)"},
      {DropFormat::DoorSys, doorSys(52), 19,
       "4\x7f"
       "5",
       false, "line 19 (the minutes left) holds a control character (^?)"},
      {DropFormat::DoorSys, doorSys(52), 4, "3\0"s, false,
       "line 4 (the node number) holds a control character (^@)"},
      {DropFormat::Door32Sys, kDoor32, 6, "Night\rOwl", false,
       "line 6 (the caller's name) holds a control character (^M)"},
      {DropFormat::Door32Sys, kDoor32, 7, "Hoo\tter", true,
       "line 7 (the caller's handle) holds a control character (^I)"},
      {DropFormat::Door32Sys, kDoor32, 8,
       "\0"
       "110"s,
       false, "line 8 (the security level) holds a control character (^@)"},
      {DropFormat::Door32Sys, kDoor32, 9, "45\x1f", false,
       "line 9 (the minutes left) holds a control character (^_)"},
      {DropFormat::Door32Sys, kDoor32, 11, "3\x0c", false,
       "line 11 (the node number) holds a control character (^L)"},
      {DropFormat::DorInfo, kDorInfo, 7, "NI\0GHT"s, false,
       "line 7 (the caller's name) holds a control character (^@)"},
      {DropFormat::DorInfo, kDorInfo, 8, "OWL\x08", false,
       "line 8 (the caller's last name) holds a control character (^H)"},
      {DropFormat::DorInfo, kDorInfo, 11,
       "11\0"
       "0"s,
       false, "line 11 (the security level) holds a control character (^@)"},
      {DropFormat::DorInfo, kDorInfo, 12, "\x1b[2J45", false,
       "line 12 (the minutes left) holds a control character (^[)"},
      {DropFormat::ChainTxt, kChain, 3, "Night\0Owl"s, false,
       "line 3 (the caller's name) holds a control character (^@)"},
      {DropFormat::ChainTxt, kChain, 2, "Hoo\x1dter", true,
       "line 2 (the caller's handle) holds a control character (^])"},
      {DropFormat::ChainTxt, kChain, 11, "110\x7f", false,
       "line 11 (the security level) holds a control character (^?)"},
      {DropFormat::ChainTxt, kChain, 16,
       "27\x01"
       "00",
       false, "line 16 (the seconds left) holds a control character (^A)"},
      // The fields that only steer the launcher are shown with their control characters
      // made visible.
      {DropFormat::Door32Sys, kDoor32, 1, "0\0"s, false,
       "line 1 (the comm type) is \"0^@\", not 0 (local), 1 (serial) or 2 (telnet)"},
      {DropFormat::Door32Sys, withLine(kDoor32, 1, "2"), 2, "5\x07", false,
       "line 2 (the socket handle) is not a whole number: \"5^G\""},
  };
  for (const auto& c : cases) {
    DoorArgs got =
        doorArgsFromDropFile(c.format, join(withLine(c.lines, c.line, c.value), "\r\n"), c.alias);
    EXPECT_FALSE(got.ok) << c.error;
    EXPECT_EQ(got.error, c.error);
    // A refusal hands over no options at all, even when the fields before the bad one were good,
    // so a caller that overlooks ok cannot start the door with half a list.
    EXPECT_TRUE(got.args.empty()) << c.error;
  }
}

// A control character in a line that is not handed to the door does not refuse the file; it only
// makes the value unknown. "NG\0" is not the word NG and "0\x01" is not the number 0, so both
// count as ANSI, and "24\0" gives no page length.
TEST(DropFile, ControlCharactersElsewhereChangeNothingHandedToTheDoor) {
  using namespace std::string_literals;
  struct Case {
    const char* what;
    DropFormat format;
    Args lines;
    std::optional<int> page_length;
  } cases[] = {
      {"a line the launcher does not read", DropFormat::DoorSys,
       withLine(doorSys(52), 3, "\0\0\0"s), 24},
      {"the page length: no height", DropFormat::DoorSys, withLine(doorSys(52), 21, "24\0"s),
       std::nullopt},
      {"the graphics mode: taken as ANSI", DropFormat::DoorSys, withLine(doorSys(52), 20, "NG\0"s),
       24},
      {"the emulation: taken as ANSI", DropFormat::Door32Sys, withLine(kDoor32, 10, "0\x01"),
       std::nullopt},
      {"edge blanks and tabs are trimmed", DropFormat::Door32Sys,
       withLine(kDoor32, 6, "\t Night Owl \t"), std::nullopt},
      {"CHAIN.TXT's COM port, not read", DropFormat::ChainTxt, withLine(kChain, 22, "\x1b"), 24},
      {"CHAIN.TXT's ANSI setting: taken as ANSI", DropFormat::ChainTxt,
       withLine(kChain, 14, "0\x02"), 24},
      {"CHAIN.TXT's screen rows: no height", DropFormat::ChainTxt, withLine(kChain, 10, "24\0"s),
       std::nullopt},
  };
  for (const auto& c : cases) {
    DoorArgs got = doorArgsFromDropFile(c.format, join(c.lines, "\r\n"), false);
    ASSERT_TRUE(got.ok) << c.what << ": " << got.error;
    // The expected options come from the unchanged sample, so the test shows that the altered line
    // has no effect on them.
    EXPECT_EQ(got.args,
              doorArgsFromDropFile(c.format, join(sampleOf(c.format), "\r\n"), false).args)
        << c.what;
    EXPECT_EQ(got.page_length, c.page_length) << c.what;
    EXPECT_TRUE(got.ansi) << c.what;
  }
}

TEST(DropFile, NamesLongerThanTheDoorTakesAreCutToItsFortyCharacters) {
  const std::string forty = "Alexandra_Konstantinopoulou-Wetherington";
  // The other expectations lean on this name being exactly as long as the limit, so the test stops
  // here if either changes.
  ASSERT_EQ(forty.size(), kDoorNameChars);
  struct Case {
    const char* what;
    DropFormat format;
    Args lines;
    // Joining comes before cutting: Alexandra (9), a space and the 37 characters of the last name
    // make 47, of which 40 stay. Trimming is not repeated after the cut, so 39 letters and a space
    // end in an underscore.
    std::string name;  // expected after /U
  } cases[] = {
      {"exactly forty", DropFormat::Door32Sys,
       withLine(kDoor32, 6, "Alexandra Konstantinopoulou-Wetherington"), forty},
      {"one more", DropFormat::Door32Sys,
       withLine(kDoor32, 6, "Alexandra Konstantinopoulou-Wetherington!"), forty},
      {"60,000 characters", DropFormat::DoorSys, withLine(doorSys(52), 10, std::string(60000, 'x')),
       std::string(40, 'x')},
      {"first and last name joined first", DropFormat::DorInfo,
       withLine(withLine(kDorInfo, 7, "Alexandra"), 8, "Konstantinopoulou-Wetherington-Smythe"),
       forty},
      {"a cut that ends in a space", DropFormat::Door32Sys,
       withLine(kDoor32, 6, std::string(39, 'y') + " Owl"), std::string(39, 'y') + "_"},
  };
  for (const auto& c : cases) {
    DoorArgs got = doorArgsFromDropFile(c.format, join(c.lines, "\r\n"), false);
    ASSERT_TRUE(got.ok) << c.what << ": " << got.error;
    EXPECT_EQ(got.args.front(), "/U" + c.name) << c.what;
  }
}

// A DOOR32.SYS whose line 4 is padded so that the file's first n bytes hold exactly its first
// eleven lines, each ended by CR LF.
std::string door32OfLength(size_t n) {
  std::string text = join(kDoor32, "\r\n");
  Args lines = kDoor32;
  lines[3] += std::string(n - text.size(), 'p');
  return join(lines, "\r\n");
}

TEST(DropFile, LinesUsedMustEndWithinTheFirst64KB) {
  const std::string too_long = " does not end within its first 65536 bytes";
  struct Case {
    const char* what;
    DropFormat format;
    std::string text;
    bool alias;
    std::string error;  // empty: accepted
  } cases[] = {
      {"NUL bytes, no line end", DropFormat::Door32Sys, std::string(kDropFileReadLimit + 1, '\0'),
       false, "the file is too long: line 1 (the comm type)" + too_long},
      {"a 10 MB name", DropFormat::Door32Sys,
       join(Args(kDoor32.begin(), kDoor32.begin() + 5), "\r\n") + std::string(10 << 20, 'N') +
           "\r\n",
       false, "the file is too long: line 6 (the caller's name)" + too_long},
      {"a long line the launcher passes over", DropFormat::DoorSys,
       join(withLine(doorSys(52), 3, std::string(70000, '8')), "\r\n"), false,
       "the file is too long: line 3" + too_long},
      {"the last line used ends at the limit", DropFormat::Door32Sys,
       door32OfLength(kDropFileReadLimit) + std::string(1 << 20, 'z'), false, ""},
      {"one byte later", DropFormat::Door32Sys, door32OfLength(kDropFileReadLimit + 1) + "more",
       false, "the file is too long: line 11 (the node number)" + too_long},
      {"anything after the last line used", DropFormat::DoorSys,
       join(doorSys(21), "\r\n") + std::string(1 << 20, '\0'), false, ""},
      {"--alias reads on to line 36", DropFormat::DoorSys,
       join(doorSys(29), "\r\n") + std::string(1 << 20, '\0'), true,
       "the file is too long: line 30" + too_long},
      {"CHAIN.TXT: a long line it passes over", DropFormat::ChainTxt,
       join(withLine(kChain, 5, std::string(70000, 'a')), "\r\n"), false,
       "the file is too long: line 5" + too_long},
      {"CHAIN.TXT: anything after line 16", DropFormat::ChainTxt,
       join(Args(kChain.begin(), kChain.begin() + 16), "\r\n") + std::string(1 << 20, 'x'), false,
       ""},
  };
  for (const auto& c : cases) {
    DoorArgs got = doorArgsFromDropFile(c.format, c.text, c.alias);
    EXPECT_EQ(got.ok, c.error.empty()) << c.what << ": " << got.error;
    EXPECT_EQ(got.error, c.error) << c.what;
  }
}

TEST(DropFile, TheCallersTerminalAsEachFormatTellsIt) {
  struct Case {
    DropFormat format;
    // Null is allowed for DOOR.SYS alone, whose ANSI line lies past the lines it needs. The other
    // formats pass the value straight to withLine and must have one.
    const char* value;  // nullptr: DOOR.SYS without the line
    // False needs an exact match after trimming: the digit 0, or NG or 7E in any case. "-0" is not
    // digits alone and "NGX" is another word, so both stay true.
    bool ansi;
  } cases[] = {
      // DOOR32.SYS line 10, the emulation: 0 plain ASCII, 1 ANSI, 2 Avatar, 3 RIP, 4 MaxGfx.
      {DropFormat::Door32Sys, "0", false},
      {DropFormat::Door32Sys, " 0 ", false},
      {DropFormat::Door32Sys, "1", true},
      {DropFormat::Door32Sys, "2", true},
      {DropFormat::Door32Sys, "3", true},
      {DropFormat::Door32Sys, "4", true},
      {DropFormat::Door32Sys, "", true},
      {DropFormat::Door32Sys, "ASCII", true},
      {DropFormat::Door32Sys, "-0", true},
      // DOOR.SYS line 20, the graphics mode: GR ANSI, NG none, 7E seven-bit text.
      {DropFormat::DoorSys, "GR", true},
      {DropFormat::DoorSys, "NG", false},
      {DropFormat::DoorSys, "ng", false},
      {DropFormat::DoorSys, " 7E ", false},
      {DropFormat::DoorSys, "7e", false},
      {DropFormat::DoorSys, "RIP", true},
      {DropFormat::DoorSys, "", true},
      {DropFormat::DoorSys, "NGX", true},
      {DropFormat::DoorSys, nullptr, true},
      // DORINFO line 10, graphics: 0 none, 1 ANSI, 2 Avatar.
      {DropFormat::DorInfo, "0", false},
      {DropFormat::DorInfo, "1", true},
      {DropFormat::DorInfo, "2", true},
      {DropFormat::DorInfo, "-1", true},
      {DropFormat::DorInfo, "none", true},
      // CHAIN.TXT line 14: 1 ANSI, 0 none.
      {DropFormat::ChainTxt, "1", true},
      {DropFormat::ChainTxt, "0", false},
      {DropFormat::ChainTxt, " 0", false},
      {DropFormat::ChainTxt, "", true},
      {DropFormat::ChainTxt, "no", true},
  };
  for (const auto& c : cases) {
    Args lines;
    switch (c.format) {
      case DropFormat::Door32Sys:
        lines = withLine(kDoor32, 10, c.value);
        break;
      case DropFormat::DoorSys:
        lines = c.value ? withLine(doorSys(52), 20, c.value) : doorSys(19);
        break;
      case DropFormat::DorInfo:
        lines = withLine(kDorInfo, 10, c.value);
        break;
      case DropFormat::ChainTxt:
        lines = withLine(kChain, 14, c.value);
        break;
    }
    DoorArgs got = doorArgsFromDropFile(c.format, join(lines, "\r\n"), false);
    ASSERT_TRUE(got.ok) << (c.value ? c.value : "(none)") << ": " << got.error;
    EXPECT_EQ(got.ansi, c.ansi) << static_cast<int>(c.format) << " \""
                                << (c.value ? c.value : "(none)") << '"';
  }
}

// Files that count the bytes read through them.
class CountingFiles : public platform::sim::SimFiles {
 public:
  // The count is taken after the real read and adds what it delivered, not the size of the buffer
  // offered, so it can be compared with the length of the text.
  platform::DosError read(platform::Handle handle, std::span<uint8_t> buffer,
                          size_t& got) override {
    platform::DosError result = SimFiles::read(handle, buffer, got);
    bytes_read += got;
    return result;
  }
  size_t bytes_read = 0;
};

// The file is read in pieces until the last line used has ended, so the text may run on a little
// past it. What must hold is that the text is a start of the file and gives the same answer as the
// whole of it.
TEST(ReadDropFile, ReadsTheLinesUsedAndNoMore) {
  struct Case {
    const char* what;
    std::string file;
    // For a line that never ends the bound is one byte over the limit. That extra byte is what
    // tells doorArgsFromDropFile that the file goes on: with exactly 65536 bytes it would take the
    // text for a whole file whose last line has no end, and would report missing lines instead of
    // a file too long.
    size_t most_read;  // bytes
    bool whole;        // the text is the whole file
  } cases[] = {
      {"a small file, whole", join(kDoor32, "\r\n"), 4096, true},
      {"10 MB after the lines used", join(kDoor32, "\r\n") + std::string(10 << 20, 'j'), 4096,
       false},
      {"a 10 MB first line", std::string(10 << 20, '\0'), kDropFileReadLimit + 1, false},
      {"an empty file", "", 0, true},
  };
  for (const auto& c : cases) {
    CountingFiles files;
    files.put("/bbs/node1/DOOR32.SYS", c.file);
    std::string text;
    // 11 is the last line used of DOOR32.SYS, the node number, the same with the handle or
    // without.
    EXPECT_EQ(readDropFile(files, "/bbs/node1/DOOR32.SYS", 11, text), platform::DosError::kNone)
        << c.what;
    EXPECT_LE(files.bytes_read, c.most_read) << c.what;
    // Every byte read is in the text and none was read twice or thrown away.
    EXPECT_EQ(text.size(), files.bytes_read) << c.what;
    EXPECT_EQ(text == c.file, c.whole) << c.what;
    EXPECT_TRUE(c.file.starts_with(text)) << c.what;
    // What was read gives the same answer as the whole file.
    DoorArgs from_part = doorArgsFromDropFile(DropFormat::Door32Sys, text, false);
    DoorArgs from_whole = doorArgsFromDropFile(DropFormat::Door32Sys, c.file, false);
    EXPECT_EQ(from_part.ok, from_whole.ok) << c.what;
    EXPECT_EQ(from_part.error, from_whole.error) << c.what;
    EXPECT_EQ(from_part.args, from_whole.args) << c.what;
    EXPECT_EQ(files.openHandles(), 0) << c.what;
  }

  // A failed open or read gives its code, and the file is not left open.
  platform::sim::SimFiles files;
  // The directory is made first so that only the file itself is missing when the open is tried.
  files.mkdir("/bbs/node1");
  std::string text = "stale";
  EXPECT_EQ(readDropFile(files, "/bbs/node1/DOOR32.SYS", 11, text),
            platform::DosError::kFileNotFound);
  files.put("/bbs/node1/DOOR32.SYS", join(kDoor32, "\r\n"));
  files.failCall(2, platform::DosError::kReadFault);  // the open, then the first read
  EXPECT_EQ(readDropFile(files, "/bbs/node1/DOOR32.SYS", 11, text), platform::DosError::kReadFault);
  // After a failure the text holds neither the earlier "stale" nor a part of the file, so nothing
  // old can be taken for this caller's data.
  EXPECT_EQ(text, "");
  EXPECT_EQ(files.openHandles(), 0);
}

}  // namespace
}  // namespace launcher
