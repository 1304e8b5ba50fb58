#include "platform/sim/sim_clock.h"

namespace platform::sim {

namespace {

int64_t floorDiv(int64_t a, int64_t b) {
  int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

}  // namespace

void SimClock::advanceMs(int64_t ms) {
  elapsed_ms_ += ms;
  int64_t tod = time_of_day_ms_ + ms;
  if (tod >= kDayMs) midnight_flag_ = true;
  time_of_day_ms_ = tod % kDayMs;
}

void SimClock::afterRead() {
  ++reads_;
  if (step_per_read_ms_ > 0) advanceMs(step_per_read_ms_);
}

uint32_t SimClock::ticksNow() const {
  return static_cast<uint32_t>(static_cast<double>(time_of_day_ms_) * kTicksPerSecond / 1000.0);
}

int64_t SimClock::calendarSeconds() {
  int64_t s = base_seconds_ + floorDiv(elapsed_ms_ + wall_step_ms_, 1000);
  afterRead();
  return s;
}

int64_t SimClock::elapsedMs() {
  int64_t ms = elapsed_ms_;
  afterRead();
  return ms;
}

BiosTime SimClock::biosTimeOfDay() {
  BiosTime t{ticksNow(), midnight_flag_};
  midnight_flag_ = false;
  afterRead();
  return t;
}

uint32_t SimClock::biosTickCounter() {
  uint32_t t = ticksNow();
  afterRead();
  return t;
}

DosTime SimClock::dosTime() {
  int64_t ms = time_of_day_ms_ + wall_step_ms_;
  ms -= floorDiv(ms, kDayMs) * kDayMs;
  DosTime t{static_cast<uint8_t>(ms / 3'600'000), static_cast<uint8_t>(ms / 60'000 % 60),
            static_cast<uint8_t>(ms / 1000 % 60), static_cast<uint8_t>(ms / 10 % 100)};
  afterRead();
  return t;
}

DosDate SimClock::dosDate() {
  afterRead();
  return date_;
}

bool SimClock::setDosDate(const DosDate& date) {
  if (date.month < 1 || date.month > 12 || date.day < 1 || date.day > 31 || date.year < 1980 ||
      date.year > 2099) {
    return false;
  }
  dates_set_.push_back(date);
  date_ = date;
  return true;
}

}  // namespace platform::sim
