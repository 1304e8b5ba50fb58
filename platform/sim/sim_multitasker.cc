#include "platform/sim/sim_multitasker.h"

namespace platform::sim {

void SimMultitasker::record(const char* call) {
  calls.emplace_back(call);
  std::string c(call);
  if ((c == "INT15 1000" || c == "INT21 EE01" || c == "INT2F 1680" || c == "INT28") && on_release) {
    on_release();
  }
}

uint8_t SimMultitasker::releaseVmSlice() {
  record("INT2F 1680");
  if (vm_release_al.empty()) return 0;
  uint8_t al = vm_release_al.front();
  vm_release_al.pop_front();
  return al;
}

}  // namespace platform::sim
