#pragma once
// The DOS multitasker interfaces, as register results. On POSIX every probe answers no and a
// time-slice release sleeps for about a millisecond.

#include <cstdint>

namespace platform {

class Multitasker {
 public:
  virtual ~Multitasker() = default;
  // INT 21h AX=2B01h CX=4445h DX=5351h: AL on return (FFh without DESQview).
  virtual uint8_t desqViewProbe() = 0;
  // INT 2Fh AX=1600h: AL on return.
  virtual uint8_t windowsEnhancedProbe() = 0;
  // INT 21h AH=30h: the DOS major version (AL).
  virtual uint8_t dosMajorVersion() = 0;
  // INT 2Fh AX=4680h: AX on return.
  virtual uint16_t windowsStandardProbe() = 0;
  // INT 21h AH=E4h: AL on return.
  virtual uint8_t doubleDosProbe() = 0;

  virtual void desqViewPause() = 0;       // INT 15h AX=1000h
  virtual void doubleDosGiveSlice() = 0;  // INT 21h AX=EE01h
  virtual uint8_t releaseVmSlice() = 0;   // INT 2Fh AX=1680h: AL (00h = released)
  virtual void dosIdle() = 0;             // INT 28h
  virtual void enableInterrupts() = 0;    // STI
};

}  // namespace platform
