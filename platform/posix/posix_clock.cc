/*
 * Turns readings of a wall clock and a monotonic clock into calendar seconds, DOS time and date,
 * and a BIOS tick count. Date, time and calendar seconds read the wall clock afresh on every call
 * through the pointers in clocks_. The tick count instead adds monotonic time to a time of day
 * taken once in the constructor, so after the wall clock is set the two may disagree.
 */
#include "platform/posix/posix_clock.h"

#include <time.h>

namespace platform::posix {

namespace {

constexpr int64_t kDayMs = 86'400'000;

int64_t readNs(clockid_t id) {
  struct timespec ts;
  ::clock_gettime(id, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

int64_t realtimeNs() {
  return readNs(CLOCK_REALTIME);
}

int64_t monotonicNs() {
  return readNs(CLOCK_MONOTONIC);
}

// Whole seconds and the nanoseconds past them, also before 1970.
struct Split {
  int64_t seconds;
  int64_t nanoseconds;
};

Split split(int64_t ns) {
  int64_t seconds = ns / 1'000'000'000;
  int64_t rest = ns % 1'000'000'000;
  // Division truncates toward zero, so -1 ns first gives 0 seconds and a rest of -1; the borrow
  // makes that second -1 with 999,999,999 ns.
  if (rest < 0) {
    --seconds;
    rest += 1'000'000'000;
  }
  return {seconds, rest};
}

struct LocalNow {
  struct tm tm;
  long nanoseconds;
};

LocalNow localTime(int64_t realtime_ns) {
  Split now_split = split(realtime_ns);
  LocalNow now{};
  auto seconds = static_cast<time_t>(now_split.seconds);
  ::localtime_r(&seconds, &now.tm);
  now.nanoseconds = static_cast<long>(now_split.nanoseconds);
  return now;
}

}  // namespace

int64_t monotonicMs() {
  return monotonicNs() / 1'000'000;
}

SystemClocks systemClocks() {
  return SystemClocks{realtimeNs, monotonicNs};
}

PosixClock::PosixClock(SystemClocks clocks)
    : clocks_(clocks), start_monotonic_ns_(clocks.monotonic_ns()) {
  // The wall clock's time of day, so that the count starts from local midnight (also on the
  // days the clocks change).
  LocalNow now = localTime(clocks_.realtime_ns());
  // A start at 23:59:50.250 gives 86,390,250 ms.
  start_time_of_day_ms_ = (now.tm.tm_hour * 3600LL + now.tm.tm_min * 60LL + now.tm.tm_sec) * 1000 +
                          now.nanoseconds / 1'000'000;
}

int64_t PosixClock::calendarSeconds() {
  return split(clocks_.realtime_ns()).seconds;
}

int64_t PosixClock::elapsedMs() {
  return clocks_.monotonic_ns() / 1'000'000;
}

uint32_t PosixClock::ticksNow() {
  int64_t elapsed_ms = (clocks_.monotonic_ns() - start_monotonic_ns_) / 1'000'000;
  // The remainder wraps the count at midnight: a start at 86,390,000 ms plus 20,000 ms elapsed
  // gives 10,000 ms, ten seconds into the new day.
  int64_t time_of_day_ms = (start_time_of_day_ms_ + elapsed_ms) % kDayMs;
  auto ticks =
      static_cast<uint32_t>(static_cast<double>(time_of_day_ms) * Clock::kTicksPerSecond / 1000.0);
  // Keeps the result below a full day's count however the floating-point product falls for the
  // last milliseconds before midnight.
  return ticks < kTicksPerDay ? ticks : kTicksPerDay - 1;
}

BiosTime PosixClock::biosTimeOfDay() {
  return BiosTime{ticksNow(), false};
}

uint32_t PosixClock::biosTickCounter() {
  return ticksNow();
}

DosTime PosixClock::dosTime() {
  LocalNow now = localTime(clocks_.realtime_ns());
  int second = now.tm.tm_sec > 59 ? 59 : now.tm.tm_sec;  // a leap second reads as :59
  return DosTime{static_cast<uint8_t>(now.tm.tm_hour), static_cast<uint8_t>(now.tm.tm_min),
                 static_cast<uint8_t>(second), static_cast<uint8_t>(now.nanoseconds / 10'000'000)};
}

DosDate PosixClock::dosDate() {
  LocalNow now = localTime(clocks_.realtime_ns());
  // tm_year counts from 1900 and tm_mon from 0, while DosDate holds the full year and months from
  // 1.
  return DosDate{static_cast<uint16_t>(now.tm.tm_year + 1900),
                 static_cast<uint8_t>(now.tm.tm_mon + 1), static_cast<uint8_t>(now.tm.tm_mday),
                 static_cast<uint8_t>(now.tm.tm_wday)};
}

// The weekday is not looked at, so a date passes whatever weekday it carries.
bool PosixClock::validDosDate(const DosDate& date) {
  static constexpr uint8_t kMonthDays[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (date.year < 1980 || date.year > 2099) return false;
  // Must come before the table lookup: month 0 or 13 would index outside the twelve entries.
  if (date.month < 1 || date.month > 12) return false;
  uint8_t days = kMonthDays[date.month - 1];
  if (date.month == 2 && date.year % 4 != 0) days = 28;  // 2000 is a leap year; 2100 is out
  return date.day >= 1 && date.day <= days;
}

bool PosixClock::setDosDate(const DosDate& date) {
  // DOS would set its date; here the system's date is the system's business.
  return validDosDate(date);
}

}  // namespace platform::posix
