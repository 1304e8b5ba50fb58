#include "common/user_file.h"

#include <gtest/gtest.h>

#include "common/user_record.h"
#include "platform/sim/sim_platform.h"

namespace common {
namespace {

constexpr const char* kPath = "/door/HUEWARD.DAT";

UserColorRecord makeRecord(const std::string& name, int8_t first_color) {
  UserColorRecord r;
  std::copy(name.begin(), name.end(), r.name.begin());
  for (int i = 0; i < kItemCount; ++i) r.colors[i] = static_cast<int8_t>(first_color + i);
  return r;
}

std::vector<uint8_t> datFile(int16_t count, const std::vector<UserColorRecord>& records) {
  std::vector<uint8_t> bytes = {static_cast<uint8_t>(count & 0xFF),
                                static_cast<uint8_t>((static_cast<uint16_t>(count) >> 8))};
  for (const auto& r : records) {
    auto b = encodeRecord(r);
    bytes.insert(bytes.end(), b.begin(), b.end());
  }
  return bytes;
}

int16_t countOf(const std::vector<uint8_t>& bytes) {
  return static_cast<int16_t>(bytes[0] | (bytes[1] << 8));
}

struct UserFile : ::testing::Test {
  platform::sim::SimPlatform sim;
  platform::Platform& p = sim.platform;

  std::vector<uint8_t> file() { return sim.files.get(kPath).value(); }
  // Runs a body that may end the program; the exit code, or -1 when it returned.
  int ends(const std::function<void()>& body) {
    try {
      body();
    } catch (const platform::ProgramExit& e) {
      return e.code;
    }
    return -1;
  }
};

TEST_F(UserFile, RecordBytesAreLittleEndianAtFixedOffsets) {
  UserColorRecord r = makeRecord("NIGHT OWL", 1);
  r.name[20] = 'x';  // not significant after the zero byte: written as zero
  r.colors[10] = -1;
  auto b = encodeRecord(r);
  EXPECT_EQ(std::string(b.begin(), b.begin() + 9), "NIGHT OWL");
  for (int i = 9; i < 41; ++i) EXPECT_EQ(b[i], 0) << i;
  EXPECT_EQ(b[41], 1);
  EXPECT_EQ(b[50], 10);
  EXPECT_EQ(b[51], 0xFF);
  UserColorRecord back = decodeRecord(b);
  EXPECT_EQ(recordName(back), "NIGHT OWL");
  EXPECT_EQ(back.colors, r.colors);

  sim.files.put(kPath, std::vector<uint8_t>{0xFE, 0xFF});
  int16_t count = 0;
  UserColorRecord cur;
  findUserRecord(p, kPath, "X", cur, count);
  EXPECT_EQ(count, -2);
}

TEST_F(UserFile, FirstTimeCallerIsAppendedAndCounted) {
  sim.files.put(kPath, datFile(0, {}));
  UserColorRecord cur;
  int16_t count = 7;
  EXPECT_FALSE(findUserRecord(p, kPath, "SYSOP", cur, count));
  EXPECT_EQ(count, 0);
  saveUserRecord(p, kPath, makeRecord("SYSOP", 3));
  auto bytes = file();
  ASSERT_EQ(bytes.size(), 54u);
  EXPECT_EQ(countOf(bytes), 1);
  EXPECT_TRUE(findUserRecord(p, kPath, "SYSOP", cur, count));
  EXPECT_EQ(count, 1);
  EXPECT_EQ(cur.colors[0], 3);
  EXPECT_EQ(sim.files.openHandles(), 0);
}

TEST_F(UserFile, KnownCallerReplacedInPlaceAndOnlyTheFirstOfTwo) {
  auto before = datFile(4, {makeRecord("ANN", 1), makeRecord("BOB", 2), makeRecord("sysop", 3),
                            makeRecord("BOB", 4)});
  sim.files.put(kPath, before);
  UserColorRecord cur;
  int16_t count = 0;
  ASSERT_TRUE(findUserRecord(p, kPath, "BOB", cur, count));
  EXPECT_EQ(count, 4);
  EXPECT_EQ(cur.colors[0], 2);  // the first of the two
  cur.colors[5] = 15;
  saveUserRecord(p, kPath, cur);
  auto after = file();
  ASSERT_EQ(after.size(), before.size());
  auto expected = before;
  expected[2 + 52 + 41 + 5] = 15;  // only that byte of the first BOB changed
  EXPECT_EQ(after, expected);

  // Letter case counts: "sysop" is not SYSOP, who is then new and appended.
  EXPECT_FALSE(findUserRecord(p, kPath, "SYSOP", cur, count));
  EXPECT_EQ(recordName(cur), "BOB");  // the last record read stays in the current record
  saveUserRecord(p, kPath, makeRecord("SYSOP", 9));
  after = file();
  EXPECT_EQ(after.size(), before.size() + 52);
  EXPECT_EQ(countOf(after), 5);
}

TEST_F(UserFile, SaveLooksAtTheFileAfreshUnderItsLock) {
  // Two nodes look up two new callers, then both save: neither record is lost.
  sim.files.put(kPath, datFile(1, {makeRecord("ANN", 1)}));
  UserColorRecord a, b;
  int16_t count_a = 0, count_b = 0;
  EXPECT_FALSE(findUserRecord(p, kPath, "CY", a, count_a));
  EXPECT_FALSE(findUserRecord(p, kPath, "DI", b, count_b));
  saveUserRecord(p, kPath, makeRecord("CY", 2));
  saveUserRecord(p, kPath, makeRecord("DI", 3));
  // A known caller's record that another node appended meanwhile is replaced, not doubled.
  saveUserRecord(p, kPath, makeRecord("CY", 5));
  auto bytes = file();
  ASSERT_EQ(bytes.size(), 2u + 3 * 52);
  EXPECT_EQ(countOf(bytes), 3);
  UserColorRecord cur;
  int16_t count = 0;
  ASSERT_TRUE(findUserRecord(p, kPath, "CY", cur, count));
  EXPECT_EQ(cur.colors[0], 5);
  ASSERT_TRUE(findUserRecord(p, kPath, "DI", cur, count));
  EXPECT_EQ(cur.colors[0], 3);

  // The lookups lock the whole file shared, the saves exclusive.
  std::vector<std::string> expected;
  const std::string whole = "0+" + std::to_string(std::numeric_limits<int64_t>::max());
  for (const char* kind :
       {"shared", "shared", "exclusive", "exclusive", "exclusive", "shared", "shared"}) {
    expected.push_back(whole + ":" + kind);
    expected.push_back(whole + ":unlock");
  }
  EXPECT_EQ(sim.files.lockLog(), expected);
}

TEST_F(UserFile, ResetLeavesTwoBytesUnderAnExclusiveLock) {
  sim.files.put(kPath, datFile(2, {makeRecord("ANN", 1), makeRecord("BOB", 2)}));
  EXPECT_EQ(resetUserFile(p, kPath), 0);
  EXPECT_EQ(file(), (std::vector<uint8_t>{0, 0}));
  ASSERT_FALSE(sim.files.lockLog().empty());
  EXPECT_NE(sim.files.lockLog().front().find("exclusive"), std::string::npos);
  EXPECT_EQ(sim.files.openHandles(), 0);

  sim.files.remove(kPath);
  EXPECT_EQ(resetUserFile(p, kPath), 0);  // created where there was none
  EXPECT_EQ(file(), (std::vector<uint8_t>{0, 0}));

  sim.files.setReadOnly(kPath, true);
  EXPECT_EQ(resetUserFile(p, kPath), 1);
  EXPECT_EQ(sim.screen.rowText(1).substr(0, 37), "Unable to open user file for writing.");
  EXPECT_EQ(sim.files.openHandles(), 0);
}

TEST_F(UserFile, UnopenableFileEndsWithMessageAndRowTwentyFiveBlanked) {
  sim.console.window(1, 1, 80, 25);
  sim.console.gotoXY(1, 25);
  sim.console.setTextAttr(0x1F);
  sim.console.write("status");
  sim.console.window(1, 1, 80, 24);
  UserColorRecord cur;
  int16_t count = 0;
  EXPECT_EQ(ends([&] { findUserRecord(p, kPath, "SYSOP", cur, count); }), 1);
  EXPECT_EQ(sim.screen.rowText(1).substr(0, 30), "Unable to open user data file.");
  EXPECT_EQ(sim.screen.rowText(25), std::string(80, ' '));
  EXPECT_EQ(sim.screen.at(1, 25).attr, 0x07);
  EXPECT_EQ(sim.console.cursorRow(), 24);
  EXPECT_EQ(sim.console.cursorColumn(), 1);

  // The save of a file that has gone writes nothing and ends the same way.
  EXPECT_EQ(ends([&] { saveUserRecord(p, kPath, makeRecord("SYSOP", 1)); }), 1);
  EXPECT_FALSE(sim.files.exists(kPath));
  EXPECT_EQ(sim.files.openHandles(), 0);
}

TEST_F(UserFile, BadFilesNeverReadPastTheirEnd) {
  UserColorRecord cur;
  int16_t count = 0;
  // A count far beyond the records present: the lookup stops at the end of the file.
  sim.files.put(kPath, datFile(32767, {makeRecord("ANN", 1)}));
  EXPECT_TRUE(findUserRecord(p, kPath, "ANN", cur, count));
  EXPECT_FALSE(findUserRecord(p, kPath, "BOB", cur, count));
  EXPECT_EQ(count, 32767);
  saveUserRecord(p, kPath, makeRecord("BOB", 2));  // appended at the end, count wraps
  auto bytes = file();
  EXPECT_EQ(bytes.size(), 2u + 2 * 52);
  EXPECT_EQ(countOf(bytes), -32768);

  // A negative count holds no records; the save appends after what is there.
  sim.files.put(kPath, datFile(-5, {makeRecord("ANN", 1)}));
  EXPECT_FALSE(findUserRecord(p, kPath, "ANN", cur, count));
  EXPECT_EQ(count, -5);
  saveUserRecord(p, kPath, makeRecord("ANN", 4));
  EXPECT_EQ(file().size(), 2u + 2 * 52);
  EXPECT_EQ(countOf(file()), -4);

  // A record cut short is no record.
  auto cut = datFile(2, {makeRecord("ANN", 1), makeRecord("BOB", 2)});
  cut.resize(2 + 52 + 30);
  sim.files.put(kPath, cut);
  EXPECT_TRUE(findUserRecord(p, kPath, "ANN", cur, count));
  EXPECT_FALSE(findUserRecord(p, kPath, "BOB", cur, count));
  EXPECT_EQ(recordName(cur), "ANN");

  // A name without a zero byte within its 41 bytes matches no caller.
  std::vector<uint8_t> no_zero = datFile(1, {});
  no_zero.resize(2 + 52, 'A');
  sim.files.put(kPath, no_zero);
  EXPECT_FALSE(findUserRecord(p, kPath, std::string(40, 'A'), cur, count));
  EXPECT_EQ(recordName(cur).size(), 41u);

  // Files shorter than a count: read as count 0; a save puts the record after offset 2.
  for (size_t size : {0u, 1u}) {
    sim.files.put(kPath, std::vector<uint8_t>(size, 0x33));
    EXPECT_FALSE(findUserRecord(p, kPath, "ANN", cur, count));
    EXPECT_EQ(count, 0);
    saveUserRecord(p, kPath, makeRecord("ANN", 1));
    EXPECT_EQ(file().size(), 54u) << size;
    EXPECT_EQ(countOf(file()), 1);
    EXPECT_TRUE(findUserRecord(p, kPath, "ANN", cur, count));
  }
  EXPECT_EQ(sim.files.openHandles(), 0);
}

TEST_F(UserFile, FailedAppendLeavesTheCountAlone) {
  sim.files.put(kPath, datFile(0, {}));
  // open, lock is not a file call; read count, size (3 seeks), seek, then the write fails.
  sim.files.failCall(7, platform::DosError::kShortWrite);
  saveUserRecord(p, kPath, makeRecord("ANN", 1));
  EXPECT_EQ(countOf(file()), 0);
}

}  // namespace
}  // namespace common
