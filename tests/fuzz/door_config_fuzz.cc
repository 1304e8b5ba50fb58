// loadDoorConfig on arbitrary HUEWARD.CFG bytes: it loads or refuses, and what it loads keeps
// to its limits: three texts of at most 79 characters without line ends, taken from the file.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/door_config.h"
#include "fuzz_check.h"
#include "platform/sim/sim_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  platform::sim::SimFiles files;
  std::vector<uint8_t> bytes(data, data + size);
  files.put("/door/HUEWARD.CFG", bytes);
  common::DoorConfig config;
  int result = common::loadDoorConfig(files, "/door/HUEWARD.CFG", config);
  FUZZ_CHECK(result == common::kConfigLoaded || result == common::kConfigTooShort);
  FUZZ_CHECK(files.openHandles() == 0);
  if (result != common::kConfigLoaded) return 0;
  std::string whole(bytes.begin(), bytes.end());
  for (const std::string* text : {&config.titleText, &config.spareText, &config.reservedLine}) {
    FUZZ_CHECK(text->size() <= common::kConfigLineChars);
    FUZZ_CHECK(text->find('\n') == std::string::npos);
    FUZZ_CHECK(whole.find(*text) != std::string::npos);
  }
  // A file that is not there is refused, whatever was loaded before.
  common::DoorConfig again;
  FUZZ_CHECK(common::loadDoorConfig(files, "/door/MISSING.CFG", again) ==
             common::kConfigCannotOpen);
  return 0;
}
