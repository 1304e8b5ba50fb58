#pragma once
// The clock services: calendar seconds, the BIOS timer (ticks of 1/18.2065 s since local
// midnight), the DOS time with hundredths and the DOS date, and the elapsed time the programs
// count their waits and limits in.

#include <cstdint>

namespace platform {

struct BiosTime {
  uint32_t ticks;  // ticks since midnight (INT 1Ah AH=00h, CX:DX)
  bool midnight;   // AL=1: midnight has passed since the last reading
};

struct DosTime {
  uint8_t hour, minute, second, hundredths;
};

struct DosDate {
  uint16_t year;
  uint8_t month, day, weekday;
  bool operator==(const DosDate& o) const {
    return year == o.year && month == o.month && day == o.day;
  }
};

class Clock {
 public:
  static constexpr double kTicksPerSecond = 18.2065;
  virtual ~Clock() = default;
  // The wall clock: what the system clock says, in whole seconds. Setting the system clock
  // (a clock set right, NTP waking up) moves it, and with it the DOS time and date.
  virtual int64_t calendarSeconds() = 0;
  // Elapsed time in milliseconds from an arbitrary start: only time moves it, never a setting
  // of the system clock. What a program counts (a time limit, an idle time-out, the seconds a
  // run took) runs on it.
  virtual int64_t elapsedMs() = 0;
  int64_t elapsedSeconds() { return elapsedMs() / 1000; }
  // The BIOS count: from local midnight at the program's start, then on elapsed time.
  virtual BiosTime biosTimeOfDay() = 0;
  virtual uint32_t biosTickCounter() = 0;  // the count kept at 0040:006Ch
  virtual DosTime dosTime() = 0;
  virtual DosDate dosDate() = 0;
  // False when DOS refuses the date (AL=FFh). On the real system a valid date is accepted and
  // the system's own date is left alone.
  virtual bool setDosDate(const DosDate& date) = 0;
};

}  // namespace platform
