// The user file's lookup and save on arbitrary HUEWARD.DAT bytes. The first input byte picks
// the caller (a fixed name, or the name of the first record on file), the colors saved,
// whether a first lookup meets a read that fails, and whether the disk is full (or a file-size
// limit keeps the file from growing); the rest is the file. A lookup whose first read fails
// ends with exit code 1 and the file as it was. Whatever the count says, the lookup finds the
// first whole record of the name; the save writes the caller's record over that one, or
// appends it after the last whole record (over a cut-off one), and sets the count to the whole
// records; a full file (32,767 records), a full disk or the limit ends the save with exit code
// 1 and the file exactly as it was.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "common/door_types.h"
#include "common/user_file.h"
#include "common/user_record.h"
#include "fuzz_check.h"
#include "platform/sim/sim_platform.h"

namespace {

constexpr const char* kPath = "/door/HUEWARD.DAT";

int16_t countOf(const std::vector<uint8_t>& file) {
  if (file.size() < common::kCountSize) return 0;
  return common::decodeCount(std::span<const uint8_t, common::kCountSize>(file.data(), 2));
}

int64_t wholeRecords(const std::vector<uint8_t>& file) {
  return file.size() < common::kCountSize
             ? 0
             : static_cast<int64_t>((file.size() - common::kCountSize) / common::kRecordSize);
}

// The name of whole record i up to its zero byte; false when its name field holds none.
bool nameOf(const std::vector<uint8_t>& file, int64_t i, std::string& name) {
  auto first = file.begin() + common::kCountSize + i * common::kRecordSize;
  auto zero = std::find(first, first + common::kNameField, 0);
  if (zero == first + common::kNameField) return false;
  name.assign(first, zero);
  return true;
}

struct Lookup {
  int exit_code;
  bool found;
  common::UserColorRecord record;
  int16_t count;
};

Lookup lookUp(platform::sim::SimPlatform& sim, const std::string& name) {
  Lookup l{};
  l.exit_code = platform::runProgram(sim.end, sim.machine, [&] {
    l.found = common::findUserRecord(sim.platform, kPath, name, l.record, l.count) ==
              common::Lookup::kFound;
    return 0;
  });
  return l;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  uint8_t control = data[0];
  std::vector<uint8_t> file(data + 1, data + size);
  platform::sim::SimPlatform sim;
  sim.files.put(kPath, file);
  const int64_t whole = wholeRecords(file);

  std::string name = "JOHN DOE";
  if ((control & 1) && whole > 0) nameOf(file, 0, name);
  int64_t match = -1;
  for (int64_t i = 0; i < whole && match < 0; ++i) {
    std::string on_file;
    if (nameOf(file, i, on_file) && on_file == name) match = i;
  }

  if (control & 4) {
    sim.files.failCall(2, platform::DosError::kReadFault);  // the open, then the first read
    Lookup failed = lookUp(sim, name);
    FUZZ_CHECK(failed.exit_code == 1);
    FUZZ_CHECK(sim.files.get(kPath).value() == file);
    FUZZ_CHECK(sim.files.openHandles() == 0);
  }

  Lookup before = lookUp(sim, name);
  FUZZ_CHECK(before.exit_code == 0);
  FUZZ_CHECK(before.count == countOf(file));
  FUZZ_CHECK(before.found == (match >= 0));
  FUZZ_CHECK(sim.files.openHandles() == 0);

  common::UserColorRecord record{};
  std::copy(name.begin(), name.end(), record.name.begin());
  for (int i = 0; i < common::kItemCount; ++i) {
    record.colors[i] = static_cast<int8_t>((control >> 2) + i);
  }
  bool disk_full = (control & 2) != 0;
  if (disk_full && (control & 8)) {
    sim.files.setFileSizeLimit(static_cast<int64_t>(file.size()));
  } else if (disk_full) {
    sim.files.setDiskSpace(static_cast<int64_t>(file.size()));
  }
  int saved = platform::runProgram(sim.end, sim.machine, [&] {
    common::saveUserRecord(sim.platform, kPath, record);
    return 0;
  });
  FUZZ_CHECK(sim.files.openHandles() == 0);
  const std::vector<uint8_t> after = sim.files.get(kPath).value();

  // What the save must leave: the record in place or appended, the count of whole records.
  std::vector<uint8_t> expected = file;
  auto bytes = common::encodeRecord(record);
  int64_t at = match >= 0 ? match : whole;
  bool full = match < 0 && whole >= common::kMaxRecords;
  size_t end = static_cast<size_t>(common::kCountSize + (at + 1) * common::kRecordSize);
  bool grows = end > expected.size();
  if (grows) expected.resize(end, 0);
  std::copy(bytes.begin(), bytes.end(),
            expected.begin() + common::kCountSize + at * common::kRecordSize);
  auto count = static_cast<int16_t>(std::min<int64_t>(wholeRecords(expected), common::kMaxRecords));
  auto count_bytes = common::encodeCount(count);
  std::copy(count_bytes.begin(), count_bytes.end(), expected.begin());

  if (full || (disk_full && grows)) {
    FUZZ_CHECK(saved == 1);
    FUZZ_CHECK(after == file);
    return 0;
  }
  FUZZ_CHECK(saved == 0);
  FUZZ_CHECK(after == expected);
  Lookup again = lookUp(sim, name);
  FUZZ_CHECK(again.found);
  FUZZ_CHECK(again.record.colors == record.colors);
  FUZZ_CHECK(again.count == count);
  return 0;
}
