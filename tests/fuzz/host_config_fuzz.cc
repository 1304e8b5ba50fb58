// OpenHostFiles on an arbitrary 6858-byte CONFIG.SL2 (the input, cut or padded with zeros),
// with a NODES.SL2 of a few records beside it. The loader opens the files or refuses, or ends
// with the version mismatch (1) or a node record failure (2); it never changes CONFIG.SL2,
// leaves no file open when it refuses or ends, and holds the record it read.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz_check.h"
#include "hostdata/host_data.h"
#include "platform/sim/sim_platform.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> config(hostdata::kHostConfigSize, 0);
  std::copy_n(data, std::min<size_t>(size, config.size()), config.begin());
  platform::sim::SimPlatform sim;
  sim.files.put("/bbs/CONFIG.SL2", config);
  size_t node_bytes = size > config.size() ? data[config.size()] : 3 * hostdata::kNodeRecordSize;
  sim.files.put("/bbs/NODES.SL2", std::vector<uint8_t>(node_bytes, 0x5A));

  hostdata::HostData d(sim.platform);
  d.SetHostDir("/bbs");
  bool opened = false;
  int code = platform::runProgram(sim.end, sim.machine, [&] {
    opened = d.OpenHostFiles(hostdata::OPEN_CONFIG | hostdata::OPEN_NODES | hostdata::OPEN_CHAT);
    return 0;
  });
  FUZZ_CHECK(code == 0 || code == 1 || code == 2);
  FUZZ_CHECK(*sim.files.get("/bbs/CONFIG.SL2") == config);
  hostdata::HostConfigRecord record;
  std::copy(config.begin(), config.end(), record.bytes().begin());
  if (record.version() < 200) FUZZ_CHECK(code == 1);
  if (code != 0 || !opened) {
    FUZZ_CHECK(!opened || code != 0);
    if (code != 2) FUZZ_CHECK(sim.files.openHandles() == 0);
    return 0;
  }
  FUZZ_CHECK(std::equal(config.begin(), config.end(), d.HostConfig().bytes().begin()));
  FUZZ_CHECK(d.ConfigOpen() && d.NodesOpen() && d.ChatOpen());
  FUZZ_CHECK(d.NodeCount() >= 0 && d.NodeCount() <= hostdata::kMaxChatRecord);
  d.CloseHostFiles();
  FUZZ_CHECK(sim.files.openHandles() == 0);
  return 0;
}
