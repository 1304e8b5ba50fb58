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

}  // namespace
}  // namespace platform::posix
