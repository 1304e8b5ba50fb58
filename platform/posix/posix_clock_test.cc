#include "platform/posix/posix_clock.h"

#include <time.h>

#include "gtest/gtest.h"

namespace platform::posix {
namespace {

DosDate today() {
  time_t now = ::time(nullptr);
  struct tm tm;
  ::localtime_r(&now, &tm);
  return DosDate{static_cast<uint16_t>(tm.tm_year + 1900), static_cast<uint8_t>(tm.tm_mon + 1),
                 static_cast<uint8_t>(tm.tm_mday), static_cast<uint8_t>(tm.tm_wday)};
}

int64_t centiseconds(const DosTime& t) {
  return ((t.hour * 60 + t.minute) * 60 + t.second) * 100 + t.hundredths;
}

TEST(PosixClock, ReadingsFollowTheSystemClock) {
  PosixClock clock;
  for (int i = 0; i < 20; ++i) {
    BiosTime bios = clock.biosTimeOfDay();
    EXPECT_LT(bios.ticks, PosixClock::kTicksPerDay);
    EXPECT_FALSE(bios.midnight);
    EXPECT_LT(clock.biosTickCounter(), PosixClock::kTicksPerDay);
    DosTime t = clock.dosTime();
    EXPECT_LT(t.hour, 24);
    EXPECT_LT(t.minute, 60);
    EXPECT_LT(t.second, 60);
    EXPECT_LT(t.hundredths, 100);
  }

  // Bounds from the same clock: time() reads a coarser one that may lag a tick behind.
  auto realtime_seconds = [] {
    struct timespec ts;
    ::clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<int64_t>(ts.tv_sec);
  };
  int64_t start = realtime_seconds();
  int64_t seconds = clock.calendarSeconds();
  EXPECT_GE(seconds, start);
  EXPECT_LE(seconds, realtime_seconds());

  // The tick count is the time of day in ticks: it lies between the ticks of two DOS times
  // read around it (unless midnight came between them).
  DosTime before = clock.dosTime();
  uint32_t ticks = clock.biosTickCounter();
  DosTime after = clock.dosTime();
  if (centiseconds(after) >= centiseconds(before)) {
    EXPECT_GE(ticks, static_cast<uint32_t>(centiseconds(before) * Clock::kTicksPerSecond / 100));
    EXPECT_LE(ticks,
              static_cast<uint32_t>((centiseconds(after) + 1) * Clock::kTicksPerSecond / 100));
  }

  // Hundredths are real: two readings 15 ms apart differ.
  DosTime first = clock.dosTime();
  struct timespec pause {
    0, 15'000'000
  };
  ::nanosleep(&pause, nullptr);
  EXPECT_NE(centiseconds(clock.dosTime()), centiseconds(first));

  DosDate date_before = today();
  DosDate date = clock.dosDate();
  DosDate date_after = today();
  EXPECT_TRUE(date == date_before || date == date_after);
  EXPECT_TRUE(date.weekday == date_before.weekday || date.weekday == date_after.weekday);
}

TEST(PosixClock, SetDateChecksTheDateAndLeavesTheSystemDateAlone) {
  struct Case {
    DosDate date;
    bool accepted;
  };
  const Case cases[] = {
      {{2099, 13, 40, 0}, false},  // the impossible date of the DESQview probe
      {{2099, 12, 31, 0}, true},  {{1980, 1, 1, 0}, true},   {{1979, 12, 31, 0}, false},
      {{2100, 1, 1, 0}, false},   {{2024, 2, 29, 0}, true},  {{2023, 2, 29, 0}, false},
      {{2000, 2, 29, 0}, true},   {{2024, 4, 31, 0}, false}, {{2024, 1, 0, 0}, false},
      {{2024, 0, 10, 0}, false},  {{1990, 6, 15, 0}, true},
  };
  PosixClock clock;
  DosDate before = today();
  for (const Case& c : cases) {
    EXPECT_EQ(clock.setDosDate(c.date), c.accepted)
        << c.date.year << "-" << int(c.date.month) << "-" << int(c.date.day);
  }
  DosDate now = clock.dosDate();
  EXPECT_TRUE(now == before || now == today());
}

// The system's two clocks as a test sets them.
int64_t g_realtime_ns = 0;
int64_t g_monotonic_ns = 0;
int64_t testRealtime() {
  return g_realtime_ns;
}
int64_t testMonotonic() {
  return g_monotonic_ns;
}

// The system clock set two hours forward and then back while time passes: calendar seconds
// and the DOS time follow it, elapsed time and the BIOS count only follow time.
TEST(PosixClock, ASettingOfTheSystemClockMovesTheWallClockAlone) {
  constexpr int64_t kSecondNs = 1'000'000'000;
  constexpr int64_t kTwoHoursNs = 2 * 3600 * kSecondNs;
  g_realtime_ns = 1'781'524'800 * kSecondNs;  // a day in June, far from a change of the clocks
  g_monotonic_ns = 5'000 * kSecondNs;
  PosixClock clock(SystemClocks{testRealtime, testMonotonic});
  int64_t calendar = clock.calendarSeconds();
  int64_t elapsed = clock.elapsedMs();
  uint32_t ticks = clock.biosTickCounter();
  int64_t time_of_day = centiseconds(clock.dosTime());
  EXPECT_EQ(elapsed, 5'000'000);
  // The BIOS count starts at the wall clock's time of day.
  EXPECT_EQ(ticks, static_cast<uint32_t>(time_of_day * Clock::kTicksPerSecond / 100));

  constexpr int64_t kDayCs = 24 * 3600 * 100;
  for (int64_t step : {kTwoHoursNs, -kTwoHoursNs}) {
    SCOPED_TRACE(step > 0 ? "forward" : "back");
    g_realtime_ns += step + 10 * kSecondNs;  // set, and ten seconds pass
    g_monotonic_ns += 10 * kSecondNs;
    int64_t step_s = step / kSecondNs;
    EXPECT_EQ(clock.calendarSeconds(), calendar + step_s + 10);
    EXPECT_EQ(((centiseconds(clock.dosTime()) - time_of_day) % kDayCs + kDayCs) % kDayCs,
              ((step_s + 10) * 100 % kDayCs + kDayCs) % kDayCs);
    EXPECT_EQ(clock.elapsedMs(), elapsed + 10'000);
    EXPECT_EQ(clock.biosTimeOfDay().ticks, clock.biosTickCounter());
    EXPECT_NEAR(static_cast<double>(clock.biosTickCounter() - ticks), 10 * Clock::kTicksPerSecond,
                1.0);
    calendar += step_s + 10;
    time_of_day = centiseconds(clock.dosTime());
    elapsed += 10'000;
    ticks = clock.biosTickCounter();
  }
}

// The BIOS count wraps at a day's count after midnight, as the BIOS's does.
TEST(PosixClock, TheBiosCountWrapsAtMidnight) {
  constexpr int64_t kSecondNs = 1'000'000'000;
  struct tm tm {};
  tm.tm_year = 2026 - 1900, tm.tm_mon = 5, tm.tm_mday = 15, tm.tm_hour = 23, tm.tm_min = 59;
  tm.tm_sec = 50, tm.tm_isdst = -1;
  g_realtime_ns = static_cast<int64_t>(::mktime(&tm)) * kSecondNs;  // local 23:59:50
  g_monotonic_ns = 0;
  PosixClock clock(SystemClocks{testRealtime, testMonotonic});
  EXPECT_NEAR(clock.biosTickCounter(), PosixClock::kTicksPerDay - 10 * Clock::kTicksPerSecond, 2);
  g_realtime_ns += 20 * kSecondNs;
  g_monotonic_ns += 20 * kSecondNs;
  EXPECT_NEAR(clock.biosTickCounter(), 10 * Clock::kTicksPerSecond, 2);
  EXPECT_FALSE(clock.biosTimeOfDay().midnight);
  EXPECT_EQ(clock.dosTime().hour, 0);
}

}  // namespace
}  // namespace platform::posix
