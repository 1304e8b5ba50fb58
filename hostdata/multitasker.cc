// Multitasker detection, the time-slice release and the three ways of waiting BIOS ticks.

#include <cstdint>

#include "hostdata/host_data.h"

namespace hostdata {

bool IsDesqView(platform::Platform& p) {
  // The set-date call with an impossible date: DOS refuses it with AL=FFh.
  return p.multitasker.desqViewProbe() != 0xFF;
}

bool IsWindowsEnhanced(platform::Platform& p) {
  uint8_t al = p.multitasker.windowsEnhancedProbe();
  return al != 0x00 && al != 0x80;
}

bool IsOs2(platform::Platform& p) {
  return p.multitasker.dosMajorVersion() == 20;
}

bool IsWindowsStandard(platform::Platform& p) {
  return p.multitasker.windowsStandardProbe() == 0x0000;
}

bool IsDoubleDos(platform::Platform& p) {
  return p.multitasker.doubleDosProbe() != 0x00;
}

void HostData::DetectMultitasker() {
  vm_release_available_ = true;
  delay_method_ = kDelayDosClock;
  multitasker_kind_ = Tasker::NoMultitasker;
  if (IsDesqView(p_)) {
    multitasker_kind_ = Tasker::DesqView;
  } else if (IsWindowsEnhanced(p_)) {
    multitasker_kind_ = Tasker::WindowsEnhanced;
  } else if (IsOs2(p_)) {
    multitasker_kind_ = Tasker::Os2;
  } else if (IsWindowsStandard(p_)) {
    multitasker_kind_ = Tasker::WindowsStandard;
  } else if (IsDoubleDos(p_)) {
    multitasker_kind_ = Tasker::DoubleDos;
  }
}

void HostData::ReleaseTimeSlice() {
  switch (multitasker_kind_) {
    case Tasker::DesqView:
      p_.multitasker.desqViewPause();
      break;
    case Tasker::DoubleDos:
      p_.multitasker.doubleDosGiveSlice();
      break;
    default:
      // Windows in either mode and OS/2 release the slice like a plain DOS machine.
      if (vm_release_available_) {
        if (p_.multitasker.releaseVmSlice() != 0x00) {
          vm_release_available_ = false;
          p_.multitasker.dosIdle();
        }
      } else {
        p_.multitasker.dosIdle();
      }
      break;
  }
  p_.multitasker.enableInterrupts();
}

void HostData::DelayTicks(int16_t ticks) {
  switch (delay_method_) {
    case kDelayBiosService:
      DelayBiosService(ticks);
      break;
    case kDelayDosClock:
      DelayDosClock(ticks);
      break;
    case kDelayTickCounter:
      DelayTickCounter(ticks);
      break;
    default:
      break;  // no waiting at all
  }
}

void HostData::DelayBiosService(int16_t ticks) {
  // Only the low word of the count is used. Reading the count through the service clears the
  // BIOS's midnight flag, so every reported midnight moves the DOS date on here.
  auto reading = [&]() -> uint16_t {
    platform::BiosTime t = p_.clock.biosTimeOfDay();
    if (t.midnight) AdvanceDosDate();
    return static_cast<uint16_t>(t.ticks & 0xFFFF);
  };
  uint16_t first = reading();
  uint16_t previous = reading();
  while (previous == first) previous = reading();  // start on a clock edge

  // The remaining count is kept wider than 16 bits so that one large step (the system clock
  // set forward) ends the wait instead of wrapping the count back to a positive value.
  int32_t remaining = ticks;
  do {
    ReleaseTimeSlice();
    uint16_t now = reading();
    if (now >= previous) {
      remaining -= now - previous;
    } else {
      // The low word wrapped (about once an hour) or the count restarted at midnight. Polling
      // runs many times a tick, so such a step counts as one tick; the wait goes on from the
      // new reading and still ends.
      remaining -= 1;
    }
    previous = now;
  } while (remaining > 0);
}

void HostData::DelayDosClock(int16_t ticks) {
  // Hundredths of a second, in 16-bit arithmetic: 1 tick 5, 4 ticks 22, 9 ticks 49.
  int16_t remaining = static_cast<int16_t>(5 * ticks + ticks / 2);
  auto reading = [&]() -> int { return p_.clock.dosTime().hundredths % 100; };
  int first = reading();
  int previous = reading();
  while (previous == first) previous = reading();  // start on a clock edge
  do {
    ReleaseTimeSlice();
    int now = reading();
    if (now >= previous) {
      remaining = static_cast<int16_t>(remaining - (now - previous));
    } else {
      remaining = static_cast<int16_t>(remaining - (100 - previous) - now);  // next second
    }
    previous = now;
  } while (remaining > 0);
}

void HostData::DelayTickCounter(int16_t ticks) {
  uint32_t first = p_.clock.biosTickCounter();
  uint32_t previous = p_.clock.biosTickCounter();
  while (previous == first) previous = p_.clock.biosTickCounter();  // the edge

  // The wait runs until the count has passed edge + ticks, counted as the ticks still to go so
  // that neither a sum beyond 32 bits nor the BIOS's restart from zero at midnight (or a wrap of
  // the 32-bit count) can keep it going: a reading lower than the one before counts as one
  // tick, and the wait goes on from there. The DOS date is not corrected here.
  int64_t remaining = ticks;
  do {
    ReleaseTimeSlice();
    uint32_t now = p_.clock.biosTickCounter();
    if (now >= previous) {
      remaining -= static_cast<int64_t>(now - previous);
    } else {
      remaining -= 1;
    }
    previous = now;
  } while (remaining > 0);
}

void HostData::AdvanceDosDate() {
  platform::DosDate date = p_.clock.dosDate();
  // A date DOS would never report (month outside 1..12) is left alone rather than indexing
  // past the table.
  if (date.month < 1 || date.month > 12) return;
  // Every fourth year is a leap year: exact within the DOS range 1980..2099.
  month_lengths_[1] = date.year % 4 == 0 ? 29 : 28;
  int day = date.day + 1;
  int month = date.month;
  int year = date.year;
  if (day > month_lengths_[month - 1]) {
    day = 1;
    month += 1;
  }
  if (month > 12) {
    month = 1;
    year += 1;
  }
  date.year = static_cast<uint16_t>(year);
  date.month = static_cast<uint8_t>(month);
  date.day = static_cast<uint8_t>(day);
  p_.clock.setDosDate(date);
}

}  // namespace hostdata
