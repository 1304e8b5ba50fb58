#pragma once
// Multitasker probes for tests: answers as scripted, every call recorded by name.

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/multitasker.h"

namespace platform::sim {

class SimMultitasker : public Multitasker {
 public:
  uint8_t desqViewProbe() override { return record("INT21 2B01"), desqview_al; }
  uint8_t windowsEnhancedProbe() override { return record("INT2F 1600"), windows_enhanced_al; }
  uint8_t dosMajorVersion() override { return record("INT21 30"), dos_major; }
  uint16_t windowsStandardProbe() override { return record("INT2F 4680"), windows_standard_ax; }
  uint8_t doubleDosProbe() override { return record("INT21 E4"), doubledos_al; }
  void desqViewPause() override { record("INT15 1000"); }
  void doubleDosGiveSlice() override { record("INT21 EE01"); }
  uint8_t releaseVmSlice() override;
  void dosIdle() override { record("INT28"); }
  void enableInterrupts() override { record("STI"); }

  // Answers: the defaults are those of a machine without any multitasker.
  uint8_t desqview_al = 0xFF;
  uint8_t windows_enhanced_al = 0x00;
  uint8_t dos_major = 6;
  uint16_t windows_standard_ax = 0x4680;
  uint8_t doubledos_al = 0x00;
  // AL answers of the VM release call, one per call; 0 (released) once they run out.
  std::deque<uint8_t> vm_release_al;
  // Runs on every release of any kind (a test may let its clock move here).
  std::function<void()> on_release;

  std::vector<std::string> calls;

 private:
  void record(const char* call);
};

}  // namespace platform::sim
