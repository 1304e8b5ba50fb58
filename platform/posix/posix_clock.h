#pragma once
// The clock services on the system's clocks: calendar seconds, the DOS time with real
// hundredths and the DOS date from the wall clock (CLOCK_REALTIME); elapsed time from the
// monotonic clock, which no setting of the system clock moves; BIOS ticks counted from local
// midnight at the start, then advanced by elapsed time, so that a wait in ticks never jumps
// when the system clock is set. The system keeps its own date, so the midnight flag is never
// raised and a DOS date is checked but never set.

#include "platform/clock.h"

namespace platform::posix {

// Milliseconds of the system's monotonic clock: for waits and deadlines, which the calendar
// clock must not move.
int64_t monotonicMs();

// The two system clocks the POSIX clock reads, in nanoseconds: CLOCK_REALTIME and
// CLOCK_MONOTONIC unless a test gives readings of its own (a wall clock it can set).
struct SystemClocks {
  int64_t (*realtime_ns)();
  int64_t (*monotonic_ns)();
};
SystemClocks systemClocks();

class PosixClock : public Clock {
 public:
  // The BIOS count restarts at this many ticks (0x1800B0, 24 hours).
  static constexpr uint32_t kTicksPerDay = 0x1800B0;

  explicit PosixClock(SystemClocks clocks = systemClocks());

  int64_t calendarSeconds() override;
  int64_t elapsedMs() override;
  BiosTime biosTimeOfDay() override;
  uint32_t biosTickCounter() override;
  DosTime dosTime() override;
  DosDate dosDate() override;
  bool setDosDate(const DosDate& date) override;

  // True for a date DOS accepts: 1980-01-01 to 2099-12-31, a real day of its month.
  static bool validDosDate(const DosDate& date);

 private:
  uint32_t ticksNow();

  SystemClocks clocks_;
  int64_t start_monotonic_ns_;
  int64_t start_time_of_day_ms_;  // local time of day on the wall clock at the start
};

}  // namespace platform::posix
