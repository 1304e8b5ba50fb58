// The user file's lookup and save on arbitrary HUEWARD.DAT bytes. The first input byte picks
// the caller (a fixed name, or the name of the first record on file) and the colors saved; the
// rest is the file. A lookup never reads past what is there; after a save on a file whose
// count is a sane number, a lookup finds the caller with the colors just saved, and the count
// has grown by one exactly when the caller was new.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/door_types.h"
#include "common/user_file.h"
#include "common/user_record.h"
#include "platform/sim/sim_platform.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

constexpr const char* kPath = "/door/HUEWARD.DAT";

int16_t countOf(const std::vector<uint8_t>& file) {
  if (file.size() < 2) return 0;
  return static_cast<int16_t>(static_cast<uint16_t>(file[0] | (file[1] << 8)));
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
    l.found = common::findUserRecord(sim.platform, kPath, name, l.record, l.count);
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

  std::string name = "JOHN DOE";
  // The first record's name, when its field holds a zero byte (as every name the door writes).
  bool named_first = false;
  if ((control & 1) && file.size() >= 2 + common::kRecordSize) {
    auto first = file.begin() + 2;
    auto zero = std::find(first, first + common::kNameField, 0);
    if (zero != first + common::kNameField) {
      name.assign(first, zero);
      named_first = true;
    }
  }

  Lookup before = lookUp(sim, name);
  FUZZ_CHECK(before.exit_code == 0);
  FUZZ_CHECK(before.count == countOf(file));
  FUZZ_CHECK(sim.files.openHandles() == 0);
  bool first_is_counted = before.count > 0 && file.size() >= 2 + common::kRecordSize;
  if (named_first && first_is_counted) FUZZ_CHECK(before.found);

  common::UserColorRecord record{};
  std::copy(name.begin(), name.end(), record.name.begin());
  for (int i = 0; i < common::kItemCount; ++i) {
    record.colors[i] = static_cast<int8_t>((control >> 1) + i);
  }
  int saved = platform::runProgram(sim.end, sim.machine, [&] {
    common::saveUserRecord(sim.platform, kPath, record);
    return 0;
  });
  FUZZ_CHECK(saved == 0);
  FUZZ_CHECK(sim.files.openHandles() == 0);

  int16_t before_count = countOf(file);
  if (before_count < 0 || before_count == INT16_MAX) return 0;
  Lookup after = lookUp(sim, name);
  FUZZ_CHECK(after.found);
  FUZZ_CHECK(after.record.colors == record.colors);
  FUZZ_CHECK(after.count == before_count + (before.found ? 0 : 1));
  return 0;
}
