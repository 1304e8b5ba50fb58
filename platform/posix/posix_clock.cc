#include "platform/posix/posix_clock.h"

#include <time.h>

namespace platform::posix {

int64_t monotonicMs() {
  struct timespec ts;
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
}

namespace {

struct LocalNow {
  struct tm tm;
  long nanoseconds;
};

LocalNow localNow() {
  struct timespec ts;
  ::clock_gettime(CLOCK_REALTIME, &ts);
  LocalNow now{};
  time_t seconds = ts.tv_sec;
  ::localtime_r(&seconds, &now.tm);
  now.nanoseconds = ts.tv_nsec;
  return now;
}

uint32_t ticksSinceMidnight() {
  LocalNow now = localNow();
  // Wall-clock time of day, so that the count restarts at local midnight (also on the days
  // the clocks change).
  double seconds = now.tm.tm_hour * 3600.0 + now.tm.tm_min * 60.0 + now.tm.tm_sec +
                   static_cast<double>(now.nanoseconds) / 1e9;
  auto ticks = static_cast<uint32_t>(seconds * Clock::kTicksPerSecond);
  return ticks < PosixClock::kTicksPerDay ? ticks : PosixClock::kTicksPerDay - 1;
}

}  // namespace

int64_t PosixClock::calendarSeconds() {
  struct timespec ts;
  ::clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<int64_t>(ts.tv_sec);
}

BiosTime PosixClock::biosTimeOfDay() {
  return BiosTime{ticksSinceMidnight(), false};
}

uint32_t PosixClock::biosTickCounter() {
  return ticksSinceMidnight();
}

DosTime PosixClock::dosTime() {
  LocalNow now = localNow();
  int second = now.tm.tm_sec > 59 ? 59 : now.tm.tm_sec;  // a leap second reads as :59
  return DosTime{static_cast<uint8_t>(now.tm.tm_hour), static_cast<uint8_t>(now.tm.tm_min),
                 static_cast<uint8_t>(second), static_cast<uint8_t>(now.nanoseconds / 10'000'000)};
}

DosDate PosixClock::dosDate() {
  LocalNow now = localNow();
  return DosDate{static_cast<uint16_t>(now.tm.tm_year + 1900),
                 static_cast<uint8_t>(now.tm.tm_mon + 1), static_cast<uint8_t>(now.tm.tm_mday),
                 static_cast<uint8_t>(now.tm.tm_wday)};
}

bool PosixClock::validDosDate(const DosDate& date) {
  static constexpr uint8_t kMonthDays[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (date.year < 1980 || date.year > 2099) return false;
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
