#include "platform/posix/posix_multitasker.h"

#include <time.h>

namespace platform::posix {

void PosixMultitasker::sleepSlice() {
  struct timespec slice {
    0, kSliceNs
  };
  // A signal may cut the sleep short; the caller polls its clock anyway.
  ::nanosleep(&slice, nullptr);
}

uint8_t PosixMultitasker::releaseVmSlice() {
  sleepSlice();
  return 0x00;
}

}  // namespace platform::posix
