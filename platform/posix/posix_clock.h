#pragma once
// The clock services on the system clock: calendar seconds, BIOS ticks counted from local
// midnight, the DOS time with real hundredths and the DOS date. The system keeps its own date,
// so the midnight flag is never raised and a DOS date is checked but never set.

#include "platform/clock.h"

namespace platform::posix {

// Milliseconds of the system's monotonic clock: for waits and deadlines, which the calendar
// clock must not move.
int64_t monotonicMs();

class PosixClock : public Clock {
 public:
  // The BIOS count restarts at this many ticks (0x1800B0, 24 hours).
  static constexpr uint32_t kTicksPerDay = 0x1800B0;

  int64_t calendarSeconds() override;
  BiosTime biosTimeOfDay() override;
  uint32_t biosTickCounter() override;
  DosTime dosTime() override;
  DosDate dosDate() override;
  bool setDosDate(const DosDate& date) override;

  // True for a date DOS accepts: 1980-01-01 to 2099-12-31, a real day of its month.
  static bool validDosDate(const DosDate& date);
};

}  // namespace platform::posix
