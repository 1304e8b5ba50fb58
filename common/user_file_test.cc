#include "common/user_file.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "common/file_lock.h"
#include "common/user_record.h"
#include "platform/sim/forwarding_files.h"
#include "platform/sim/sim_platform.h"

namespace common {
namespace {

using platform::DosError;

constexpr const char* kPath = "/door/HUEWARD.DAT";

UserColorRecord makeRecord(const std::string& name, int8_t first_color) {
  UserColorRecord r;
  std::copy(name.begin(), name.end(), r.name.begin());
  for (int i = 0; i < kItemCount; ++i) r.colors[i] = static_cast<int8_t>(first_color + i);
  return r;
}

std::vector<uint8_t> datFile(int16_t count, const std::vector<UserColorRecord>& records) {
  auto c = encodeCount(count);
  std::vector<uint8_t> bytes(c.begin(), c.end());
  for (const auto& r : records) {
    auto b = encodeRecord(r);
    bytes.insert(bytes.end(), b.begin(), b.end());
  }
  return bytes;
}

int16_t countOf(const std::vector<uint8_t>& bytes) {
  return decodeCount(std::span<const uint8_t, kCountSize>(bytes.data(), kCountSize));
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

  // The count: 16 bits, little-endian, signed.
  EXPECT_EQ(encodeCount(0x1234), (std::array<uint8_t, 2>{0x34, 0x12}));
  EXPECT_EQ(encodeCount(-2), (std::array<uint8_t, 2>{0xFE, 0xFF}));
  EXPECT_EQ(encodeCount(kMaxRecords), (std::array<uint8_t, 2>{0xFF, 0x7F}));
  const std::array<uint8_t, 2> lowest = {0x00, 0x80};
  EXPECT_EQ(decodeCount(lowest), -32768);
  const std::array<uint8_t, 2> other = {0x01, 0x02};
  EXPECT_EQ(decodeCount(other), 0x0201);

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
  EXPECT_EQ(Lookup::kNotFound, findUserRecord(p, kPath, "SYSOP", cur, count));
  EXPECT_EQ(count, 0);
  saveUserRecord(p, kPath, makeRecord("SYSOP", 3));
  auto bytes = file();
  ASSERT_EQ(bytes.size(), 54u);
  EXPECT_EQ(countOf(bytes), 1);
  EXPECT_EQ(Lookup::kFound, findUserRecord(p, kPath, "SYSOP", cur, count));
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
  ASSERT_EQ(Lookup::kFound, findUserRecord(p, kPath, "BOB", cur, count));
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
  EXPECT_EQ(Lookup::kNotFound, findUserRecord(p, kPath, "SYSOP", cur, count));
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
  EXPECT_EQ(Lookup::kNotFound, findUserRecord(p, kPath, "CY", a, count_a));
  EXPECT_EQ(Lookup::kNotFound, findUserRecord(p, kPath, "DI", b, count_b));
  saveUserRecord(p, kPath, makeRecord("CY", 2));
  saveUserRecord(p, kPath, makeRecord("DI", 3));
  // A known caller's record that another node appended meanwhile is replaced, not doubled.
  saveUserRecord(p, kPath, makeRecord("CY", 5));
  auto bytes = file();
  ASSERT_EQ(bytes.size(), 2u + 3 * 52);
  EXPECT_EQ(countOf(bytes), 3);
  UserColorRecord cur;
  int16_t count = 0;
  ASSERT_EQ(Lookup::kFound, findUserRecord(p, kPath, "CY", cur, count));
  EXPECT_EQ(cur.colors[0], 5);
  ASSERT_EQ(Lookup::kFound, findUserRecord(p, kPath, "DI", cur, count));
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

// The names of the whole records on file, in file order.
std::vector<std::string> namesOf(const std::vector<uint8_t>& bytes) {
  std::vector<std::string> names;
  for (size_t at = kCountSize; at + kRecordSize <= bytes.size(); at += kRecordSize) {
    names.emplace_back(reinterpret_cast<const char*>(bytes.data() + at));
  }
  return names;
}

TEST_F(UserFile, TheCountNeverHidesOrErasesARecord) {
  const std::vector<UserColorRecord> three = {makeRecord("ANN", 1), makeRecord("BOB", 2),
                                              makeRecord("CY", 3)};
  struct Case {
    const char* what;
    int16_t count;
  };
  // Whatever the count says, every whole record is looked at, a new caller goes after the
  // last of them, and the count on file is set to the whole records by the save.
  for (const Case& c : {Case{"-1 (0xFFFF)", -1}, Case{"negative", -32768}, Case{"zero", 0},
                        Case{"too small", 1}, Case{"too large", 9}, Case{"the most", 32767}}) {
    SCOPED_TRACE(c.what);
    sim.files.put(kPath, datFile(c.count, three));
    UserColorRecord cur;
    int16_t count = 0;
    ASSERT_EQ(findUserRecord(p, kPath, "CY", cur, count), Lookup::kFound);
    EXPECT_EQ(count, c.count);  // the count on file, as it is
    EXPECT_EQ(cur.colors[0], 3);
    EXPECT_EQ(findUserRecord(p, kPath, "DI", cur, count), Lookup::kNotFound);
    EXPECT_EQ(recordName(cur), "CY");  // the last whole record read

    // A known caller: in place, and the count repaired.
    EXPECT_EQ(ends([&] { saveUserRecord(p, kPath, makeRecord("BOB", 7)); }), -1);
    auto expected = datFile(3, {three[0], makeRecord("BOB", 7), three[2]});
    EXPECT_EQ(file(), expected);

    // A new caller: appended after the last whole record; no record written over.
    sim.files.put(kPath, datFile(c.count, three));
    EXPECT_EQ(ends([&] { saveUserRecord(p, kPath, makeRecord("DI", 4)); }), -1);
    EXPECT_EQ(file(), datFile(4, {three[0], three[1], three[2], makeRecord("DI", 4)}));
  }

  // A cut-off last record is no record; a new caller's record takes its place.
  auto cut = datFile(2, {makeRecord("ANN", 1), makeRecord("BOB", 2)});
  cut.resize(2 + 52 + 30);
  sim.files.put(kPath, cut);
  UserColorRecord cur;
  int16_t count = 0;
  EXPECT_EQ(findUserRecord(p, kPath, "BOB", cur, count), Lookup::kNotFound);
  EXPECT_EQ(recordName(cur), "ANN");
  saveUserRecord(p, kPath, makeRecord("CY", 3));
  EXPECT_EQ(file(), datFile(2, {makeRecord("ANN", 1), makeRecord("CY", 3)}));

  // A name without a zero byte within its 41 bytes matches no caller.
  std::vector<uint8_t> no_zero = datFile(1, {});
  no_zero.resize(2 + 52, 'A');
  sim.files.put(kPath, no_zero);
  EXPECT_EQ(findUserRecord(p, kPath, std::string(40, 'A'), cur, count), Lookup::kNotFound);
  EXPECT_EQ(recordName(cur).size(), 41u);

  // Files shorter than a count: read as count 0; a save puts the record after offset 2.
  for (size_t size : {0u, 1u}) {
    sim.files.put(kPath, std::vector<uint8_t>(size, 0x33));
    EXPECT_EQ(findUserRecord(p, kPath, "ANN", cur, count), Lookup::kNotFound);
    EXPECT_EQ(count, 0);
    saveUserRecord(p, kPath, makeRecord("ANN", 1));
    EXPECT_EQ(file(), datFile(1, {makeRecord("ANN", 1)})) << size;
  }
  EXPECT_EQ(sim.files.openHandles(), 0);
}

TEST_F(UserFile, AFullFileTakesNoNewCallerAndKeepsEveryRecord) {
  std::vector<UserColorRecord> records;
  for (int i = 0; i < kMaxRecords; ++i)
    records.push_back(makeRecord("CALLER " + std::to_string(i), 1));
  const auto full = datFile(kMaxRecords, records);
  sim.files.put(kPath, full);
  UserColorRecord cur;
  int16_t count = 0;
  ASSERT_EQ(findUserRecord(p, kPath, "CALLER 32766", cur, count), Lookup::kFound);
  EXPECT_EQ(count, kMaxRecords);

  EXPECT_EQ(ends([&] { saveUserRecord(p, kPath, makeRecord("NEWCOMER", 2)); }), 1);
  EXPECT_EQ(file(), full);
  EXPECT_EQ(sim.screen.rowText(1).substr(0, 67),
            "User data file is full (32767 callers): your colors were not saved.");
  EXPECT_EQ(sim.screen.rowText(25), std::string(80, ' '));

  // The last caller on file still saves in place.
  EXPECT_EQ(ends([&] { saveUserRecord(p, kPath, makeRecord("CALLER 32766", 9)); }), -1);
  auto expected = full;
  auto last = encodeRecord(makeRecord("CALLER 32766", 9));
  std::copy(last.begin(), last.end(), expected.end() - kRecordSize);
  EXPECT_EQ(file(), expected);
}

// A failed save leaves the file as it was: a part record written is cut off again, the count
// stays; the caller is told on the screen and the program ends with exit code 1.
TEST_F(UserFile, AFailedSaveLeavesTheFileAsItWasAndSaysSo) {
  const auto before = datFile(2, {makeRecord("ANN", 1), makeRecord("BOB", 2)});
  auto expectFailedEnd = [&](const char* what) {
    SCOPED_TRACE(what);
    EXPECT_EQ(file(), before);
    EXPECT_EQ(sim.screen.rowText(1).substr(0, 49),
              "Unable to save your colors in the user data file.");
  };

  // A disk with room for 20 more bytes: the new record is written in part, then cut off.
  sim.files.put(kPath, before);
  sim.files.setDiskSpace(sim.files.bytesUsed() + 20);
  EXPECT_EQ(ends([&] { saveUserRecord(p, kPath, makeRecord("CY", 3)); }), 1);
  expectFailedEnd("disk full");
  sim.files.setDiskSpace(-1);

  // Every call of the save failing once, with a full disk, a write fault or half a transfer
  // (the open and a close that comes after the file is whole end otherwise).
  sim.files.put(kPath, before);
  int first = sim.files.calls();
  EXPECT_EQ(ends([&] { saveUserRecord(p, kPath, makeRecord("CY", 3)); }), -1);
  int calls = sim.files.calls() - first;
  const auto saved = file();
  for (int call = 2; call <= calls; ++call) {
    for (auto [code, half] : {std::pair{platform::DosError::kShortWrite, false},
                              std::pair{platform::DosError::kWriteFault, false},
                              std::pair{platform::DosError::kReadPastEnd, true}}) {
      sim.files.put(kPath, before);
      sim.files.failCall(call, code, half);
      int exit_code = ends([&] { saveUserRecord(p, kPath, makeRecord("CY", 3)); });
      if (exit_code == -1) {
        EXPECT_EQ(file(), saved) << "call " << call;
      } else {
        EXPECT_EQ(exit_code, 1);
        EXPECT_TRUE(file() == before || (call == calls && file() == saved)) << "call " << call;
      }
    }
  }
  sim.files.put(kPath, before);
  int handles = sim.files.openHandles();  // a close that failed above left its handle
  sim.files.failCall(3, platform::DosError::kWriteFault);  // the first write, after two reads
  EXPECT_EQ(ends([&] { saveUserRecord(p, kPath, makeRecord("CY", 3)); }), 1);
  expectFailedEnd("a write fault");
  EXPECT_EQ(sim.files.openHandles(), handles);
}

// Files that deliver at most a few bytes a read, report a stale size, or deliver nothing to
// the first read of the file: the lookup and the save go by what the reads deliver.
class ShortReads : public platform::sim::ForwardingFiles {
 public:
  using ForwardingFiles::ForwardingFiles;
  DosError read(platform::Handle h, std::span<uint8_t> buffer, size_t& got) override {
    if (empty_reads > 0) {
      --empty_reads;
      got = 0;
      return DosError::kReadPastEnd;
    }
    return inner().read(h, buffer.first(std::min(buffer.size(), max_read)), got);
  }
  DosError seek(platform::Handle h, int64_t offset, platform::SeekFrom from,
                int64_t& position) override {
    DosError e = inner().seek(h, offset, from, position);
    if (from == platform::SeekFrom::kEnd && stale_size >= 0) position = stale_size;
    return e;
  }
  size_t max_read = SIZE_MAX;
  int64_t stale_size = -1;
  int empty_reads = 0;
};

TEST_F(UserFile, WhatTheFileHoldsIsWhatItsReadsDeliver) {
  std::vector<UserColorRecord> records;
  for (int i = 0; i < 300; ++i) records.push_back(makeRecord("N" + std::to_string(i), 1));
  const auto before = datFile(300, records);
  ShortReads view(sim.files);
  platform::Platform vp{sim.console, sim.display, sim.keyboard,    sim.clock,
                        view,        sim.machine, sim.multitasker, sim.end};
  UserColorRecord cur;
  int16_t count = 0;

  // Reads cut short at 100 bytes, or at 1: every record is still seen.
  for (size_t cap : {size_t{100}, size_t{1}}) {
    sim.files.put(kPath, before);
    view.max_read = cap;
    ASSERT_EQ(findUserRecord(vp, kPath, "N299", cur, count), Lookup::kFound) << cap;
    EXPECT_EQ(count, 300);
    EXPECT_EQ(ends([&] { saveUserRecord(vp, kPath, makeRecord("NEW", 2)); }), -1);
    EXPECT_EQ(namesOf(file()).back(), "NEW");
    EXPECT_EQ(countOf(file()), 301);
  }
  view.max_read = SIZE_MAX;

  // A size the file system kept from before another node appended: the new record still goes
  // after every record the reads found.
  sim.files.put(kPath, before);
  view.stale_size = 2 + 52 * 10;
  EXPECT_EQ(ends([&] { saveUserRecord(vp, kPath, makeRecord("NEW", 2)); }), -1);
  EXPECT_EQ(namesOf(file()).size(), 301u);
  EXPECT_EQ(namesOf(file()).back(), "NEW");
  view.stale_size = -1;

  // A read that delivers nothing before the end: the lookup sees fewer records (the caller is
  // new), but the save does not take it for the end and writes nothing.
  sim.files.put(kPath, before);
  view.empty_reads = 1;
  EXPECT_EQ(findUserRecord(vp, kPath, "N0", cur, count), Lookup::kNotFound);
  view.empty_reads = 1;
  EXPECT_EQ(ends([&] { saveUserRecord(vp, kPath, makeRecord("N0", 2)); }), 1);
  EXPECT_EQ(file(), before);
}

// A read that fails is no end of the file: the caller the rest of the file may hold is not
// taken for a new one. The lookup ends with the read's error (exit code 1, row 25 blanked) and
// nothing is written; a caller found before the failing read is found.
TEST_F(UserFile, AReadThatFailsIsNeverANewCaller) {
  std::vector<UserColorRecord> records;
  for (int i = 0; i < 300; ++i) records.push_back(makeRecord("N" + std::to_string(i), 1));
  const auto before = datFile(300, records);
  ShortReads view(sim.files);
  view.max_read = 1000;  // 19 records a read
  platform::Platform vp{sim.console, sim.display, sim.keyboard,    sim.clock,
                        view,        sim.machine, sim.multitasker, sim.end};
  UserColorRecord cur = makeRecord("UNTOUCHED", 9);
  int16_t count = 0;
  struct Case {
    const char* what;
    DosError code;
    const char* message;
  };
  for (const Case& c : {Case{"a read fault", DosError::kReadFault,
                             "Unable to read user data file: read fault (code 30)."},
                        Case{"out of memory", DosError::kOutOfMemory,
                             "Unable to read user data file: out of memory (code 8)."}}) {
    for (UserFileUse use : {UserFileUse::kLookUpOnly, UserFileUse::kLookUpAndSave}) {
      SCOPED_TRACE(c.what);
      sim.files.put(kPath, before);
      sim.console.clrScr();
      sim.files.failCall(3, c.code);  // the open, a first read, then the second read fails
      EXPECT_EQ(ends([&] { findUserRecord(vp, kPath, "N299", cur, count, use); }), 1);
      EXPECT_EQ(sim.screen.rowText(1).substr(0, std::string(c.message).size()), c.message);
      EXPECT_EQ(recordName(cur), "UNTOUCHED");
      EXPECT_EQ(file(), before);
      EXPECT_EQ(sim.files.openHandles(), 0);
    }
  }
  // The name stands in the records read before the failure.
  sim.files.failCall(3, DosError::kReadFault);
  EXPECT_EQ(findUserRecord(vp, kPath, "N3", cur, count), Lookup::kFound);
  EXPECT_EQ(recordName(cur), "N3");
}

// The door saves at the end of the visit, so its lookup needs a file it may write: a read-only
// HUEWARD.DAT is refused at the start. The loader only reads it.
TEST_F(UserFile, TheDoorsLookupRefusesAFileItCannotWrite) {
  const auto before = datFile(1, {makeRecord("ANN", 1)});
  sim.files.put(kPath, before);
  sim.files.setReadOnly(kPath, true);
  UserColorRecord cur;
  int16_t count = 0;
  EXPECT_EQ(findUserRecord(p, kPath, "ANN", cur, count, UserFileUse::kLookUpOnly), Lookup::kFound);
  EXPECT_EQ(ends([&] { findUserRecord(p, kPath, "ANN", cur, count, UserFileUse::kLookUpAndSave); }),
            1);
  EXPECT_EQ(sim.screen.rowText(1).substr(0, 30), "Unable to open user data file.");
  EXPECT_EQ(file(), before);
  EXPECT_EQ(sim.files.openHandles(), 0);
}

// A file-size limit (ulimit -f) below what a write needs: the save is undone as for a full disk;
// the reset of a file it cannot write leaves the file as it was.
TEST_F(UserFile, AFileSizeLimitLeavesTheFileAsItWas) {
  const auto before = datFile(2, {makeRecord("ANN", 1), makeRecord("BOB", 2)});
  for (int64_t limit : {int64_t{0}, static_cast<int64_t>(before.size()) + 20}) {
    SCOPED_TRACE(limit);
    sim.files.put(kPath, before);
    sim.files.setFileSizeLimit(limit);
    EXPECT_EQ(ends([&] { saveUserRecord(p, kPath, makeRecord("CY", 3)); }), 1);
    EXPECT_EQ(file(), before);
    EXPECT_EQ(sim.screen.rowText(1).substr(0, 49),
              "Unable to save your colors in the user data file.");
  }
  sim.files.setFileSizeLimit(0);
  sim.console.clrScr();
  EXPECT_EQ(resetUserFile(p, kPath), 1);
  EXPECT_EQ(file(), before);
  EXPECT_EQ(sim.screen.rowText(1).substr(0, 37), "Unable to open user file for writing.");
  EXPECT_EQ(sim.files.openHandles(), 0);
  // Where there was no file, none is left: never one of no bytes.
  sim.files.remove(kPath);
  EXPECT_EQ(resetUserFile(p, kPath), 1);
  EXPECT_FALSE(sim.files.exists(kPath));
  sim.files.setFileSizeLimit(-1);
  EXPECT_EQ(resetUserFile(p, kPath), 0);
  EXPECT_EQ(file(), (std::vector<uint8_t>{0, 0}));
}

// Out of file handles or memory: the messages name the cause, since the file is not at fault.
TEST_F(UserFile, OutOfHandlesIsNoMissingFile) {
  sim.files.put(kPath, datFile(1, {makeRecord("ANN", 1)}));
  UserColorRecord cur;
  int16_t count = 0;
  sim.files.failCall(1, DosError::kTooManyOpenFiles);
  EXPECT_EQ(ends([&] { findUserRecord(p, kPath, "ANN", cur, count); }), 1);
  EXPECT_EQ(sim.screen.rowText(1).substr(0, 60),
            "Unable to open user data file: too many open files (code 4).");
  sim.console.clrScr();
  sim.files.failCall(1, DosError::kOutOfMemory);
  EXPECT_EQ(ends([&] { saveUserRecord(p, kPath, makeRecord("ANN", 3)); }), 1);
  EXPECT_EQ(sim.screen.rowText(1).substr(0, 54),
            "Unable to open user data file: out of memory (code 8).");
  // The reset: the open and then the create fail.
  sim.console.clrScr();
  sim.files.failCall(1, DosError::kTooManyOpenFiles);
  sim.files.failCall(2, DosError::kTooManyOpenFiles);
  EXPECT_EQ(resetUserFile(p, kPath), 1);
  EXPECT_EQ(sim.screen.rowText(1).substr(0, 67),
            "Unable to open user file for writing: too many open files (code 4).");
}

// Another program holds the file's lock: the wait ends, about a minute later or about a
// second after the caller has gone, and what was to be done is given up.
TEST_F(UserFile, ALockThatNeverComesEndsTheWait) {
  const auto before = datFile(1, {makeRecord("ANN", 1)});
  auto withForeignLock = [&] {
    sim.files.put(kPath, before);
    sim.files.clearForeignLocks();
    sim.files.foreignLock(kPath, 0, 1'000'000, true);
  };
  UserColorRecord cur;
  int16_t count = 0;
  auto elapsedSeconds = [&](int64_t since_ms) { return (sim.clock.nowMs() - since_ms) / 1000.0; };

  withForeignLock();
  int64_t start = sim.clock.nowMs();
  EXPECT_EQ(ends([&] { findUserRecord(p, kPath, "ANN", cur, count); }), 1);
  EXPECT_NEAR(elapsedSeconds(start), kLockWaitTicks / platform::Clock::kTicksPerSecond, 1.0);
  EXPECT_EQ(sim.screen.rowText(1).substr(0, 44), "User data file is locked by another program.");

  start = sim.clock.nowMs();
  EXPECT_EQ(ends([&] { saveUserRecord(p, kPath, makeRecord("ANN", 5)); }), 1);
  EXPECT_EQ(file(), before);
  EXPECT_NEAR(elapsedSeconds(start), 59.8, 1.0);
  EXPECT_EQ(sim.screen.rowText(1).substr(0, 72),
            "User data file is locked by another program: your colors were not saved.");

  withForeignLock();
  EXPECT_EQ(resetUserFile(p, kPath), 1);
  EXPECT_EQ(file(), before);

  // The caller hangs up 5 s into the wait: it ends about a second later. (A time slice given
  // up lasts about a millisecond.)
  sim.multitasker.on_release = [&] { sim.clock.advanceMs(1); };
  withForeignLock();
  start = sim.clock.nowMs();
  sim.keyboard.hangUpAt(start + 5000);
  EXPECT_EQ(findUserRecord(p, kPath, "ANN", cur, count), Lookup::kGone);
  EXPECT_NEAR(elapsedSeconds(start), 6.0, 0.2);
  start = sim.clock.nowMs();
  EXPECT_EQ(ends([&] { saveUserRecord(p, kPath, makeRecord("ANN", 5)); }), 1);
  EXPECT_NEAR(elapsedSeconds(start), 1.0, 0.2);
  EXPECT_EQ(file(), before);
  EXPECT_EQ(sim.files.openHandles(), 0);
}

TEST_F(UserFile, ALockThatComesLateOrCannotBeHad) {
  // Another node's lock goes after a while: the lookup and the save go on as usual, within
  // one pause of its going. The tries are spaced out (on a network file system each one is a
  // request to the servers): over 300 time slices, some 40 tries, not 300.
  class CountingFiles : public platform::sim::ForwardingFiles {
   public:
    using ForwardingFiles::ForwardingFiles;
    DosError lock(platform::Handle h, int64_t start, int64_t length,
                  platform::LockType type) override {
      DosError e = inner().lock(h, start, length, type);
      if (e == DosError::kLockViolation) ++refused;
      return e;
    }
    int refused = 0;
  } counting(sim.files);
  platform::Platform cp{sim.console, sim.display, sim.keyboard,    sim.clock,
                        counting,    sim.machine, sim.multitasker, sim.end};
  sim.files.put(kPath, datFile(1, {makeRecord("ANN", 1)}));
  int releases = 0;
  sim.multitasker.on_release = [&] {
    if (++releases == 300) sim.files.clearForeignLocks();
  };
  sim.files.foreignLock(kPath, 0, 10, true);
  UserColorRecord cur;
  int16_t count = 0;
  EXPECT_EQ(findUserRecord(cp, kPath, "ANN", cur, count), Lookup::kFound);
  EXPECT_GE(releases, 300);
  EXPECT_LT(releases, 300 + kMaxPauseSlices);
  EXPECT_LE(counting.refused, 300 / kMaxPauseSlices + 5);
  releases = 0;
  sim.files.foreignLock(kPath, 0, 10, false);  // a shared lock keeps the save out only
  saveUserRecord(cp, kPath, makeRecord("BOB", 2));
  EXPECT_EQ(countOf(file()), 2);
  EXPECT_GE(releases, 300);
  EXPECT_LT(releases, 300 + kMaxPauseSlices);

  // A file system without locks: the run goes on as a lone run would.
  class NoLocks : public platform::sim::ForwardingFiles {
   public:
    using ForwardingFiles::ForwardingFiles;
    DosError lock(platform::Handle, int64_t, int64_t, platform::LockType) override {
      return DosError::kInvalidFunction;
    }
  } no_locks(sim.files);
  platform::Platform np{sim.console, sim.display, sim.keyboard,    sim.clock,
                        no_locks,    sim.machine, sim.multitasker, sim.end};
  EXPECT_EQ(findUserRecord(np, kPath, "BOB", cur, count), Lookup::kFound);
  saveUserRecord(np, kPath, makeRecord("CY", 3));
  EXPECT_EQ(countOf(file()), 3);
  EXPECT_EQ(resetUserFile(np, kPath), 0);
  EXPECT_EQ(file(), (std::vector<uint8_t>{0, 0}));
}

}  // namespace
}  // namespace common
