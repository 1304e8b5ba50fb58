#pragma once
// No DOS multitasker exists on POSIX: every probe answers no, and giving up the time slice
// sleeps for about a millisecond so that a polling wait leaves the processor to others.

#include "platform/multitasker.h"

namespace platform::posix {

class PosixMultitasker : public Multitasker {
 public:
  uint8_t desqViewProbe() override { return 0xFF; }            // the impossible date refused
  uint8_t windowsEnhancedProbe() override { return 0x00; }     // no enhanced-mode Windows
  uint8_t dosMajorVersion() override { return 7; }             // not the 20 of OS/2
  uint16_t windowsStandardProbe() override { return 0x4680; }  // AX unchanged
  uint8_t doubleDosProbe() override { return 0x00; }

  void desqViewPause() override { sleepSlice(); }
  void doubleDosGiveSlice() override { sleepSlice(); }
  uint8_t releaseVmSlice() override;  // 0: released
  void dosIdle() override { sleepSlice(); }
  void enableInterrupts() override {}

  static constexpr long kSliceNs = 1'000'000;

 private:
  static void sleepSlice();
};

}  // namespace platform::posix
