#pragma once
// A clock for tests: it moves only when told (advanceMs), or by a fixed step after every
// reading when a test asks for that, so that a polling wait always comes to an end. Its wall
// clock can also be set apart from elapsed time (stepWallClockMs), as a system clock is set.

#include <cstdint>
#include <vector>

#include "platform/clock.h"

namespace platform::sim {

class SimClock : public Clock {
 public:
  static constexpr int64_t kDayMs = 86'400'000;

  int64_t calendarSeconds() override;
  int64_t elapsedMs() override;
  BiosTime biosTimeOfDay() override;
  uint32_t biosTickCounter() override;
  DosTime dosTime() override;
  DosDate dosDate() override;
  bool setDosDate(const DosDate& date) override;

  // Milliseconds since the clock was made.
  int64_t nowMs() const { return elapsed_ms_; }
  // Time passes: every service moves on.
  void advanceMs(int64_t ms);
  // The system clock set forward (or back, for a negative ms): calendar seconds and the DOS
  // time move; elapsed time and the BIOS count do not, and the date stays.
  void stepWallClockMs(int64_t ms) { wall_step_ms_ += ms; }
  // Every reading (of any service) advances the clock by this much after it was taken.
  void setStepPerReadMs(int64_t ms) { step_per_read_ms_ = ms; }
  // Time of day at the moment, in milliseconds since midnight, on the BIOS count and the wall
  // clock alike (a step of the wall clock made before is forgotten).
  void setTimeOfDayMs(int64_t ms) {
    time_of_day_ms_ = ms % kDayMs;
    wall_step_ms_ = 0;
  }
  void setDate(const DosDate& date) { date_ = date; }

  int reads() const { return reads_; }
  const std::vector<DosDate>& datesSet() const { return dates_set_; }

 private:
  void afterRead();
  uint32_t ticksNow() const;

  int64_t elapsed_ms_ = 0;
  int64_t wall_step_ms_ = 0;            // how far the wall clock was set apart from elapsed time
  int64_t base_seconds_ = 645'451'200;  // 1990-06-15 12:00:00 UTC
  int64_t time_of_day_ms_ = 12LL * 3'600'000;  // of the BIOS count
  DosDate date_{1990, 6, 15, 5};
  bool midnight_flag_ = false;
  int64_t step_per_read_ms_ = 0;
  int reads_ = 0;
  std::vector<DosDate> dates_set_;
};

}  // namespace platform::sim
