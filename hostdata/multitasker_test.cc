// Multitasker detection, the time-slice release and the three delay methods.

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <set>
#include <string>
#include <vector>

#include "hostdata/host_data.h"
#include "platform/sim/sim_platform.h"

namespace hostdata {
namespace {

using platform::sim::SimClock;
using platform::sim::SimPlatform;
using Calls = std::vector<std::string>;

int countOf(const Calls& calls, const std::string& what) {
  return static_cast<int>(std::count(calls.begin(), calls.end(), what));
}

// ---- Detection -------------------------------------------------------------------------

struct DetectCase {
  const char* name;
  uint8_t desqview_al = 0xFF;
  uint8_t windows_enhanced_al = 0x00;
  uint8_t dos_major = 6;
  uint16_t windows_standard_ax = 0x4680;
  uint8_t doubledos_al = 0x00;
  Tasker kind;
  Calls calls;
};

TEST(DetectMultitasker, TestsRunInOrderAndTheFirstYesWins) {
  const Calls all{"INT21 2B01", "INT2F 1600", "INT21 30", "INT2F 4680", "INT21 E4"};
  const std::vector<DetectCase> cases{
      {.name = "none", .kind = Tasker::NoMultitasker, .calls = all},
      {.name = "desqview and windows both answer",
       .desqview_al = 0x02,
       .windows_enhanced_al = 0x03,
       .kind = Tasker::DesqView,
       .calls = {"INT21 2B01"}},
      {.name = "windows enhanced stops the later tests",
       .windows_enhanced_al = 0x03,
       .dos_major = 20,
       .windows_standard_ax = 0,
       .doubledos_al = 1,
       .kind = Tasker::WindowsEnhanced,
       .calls = {"INT21 2B01", "INT2F 1600"}},
      {.name = "windows answer 80h is no",
       .windows_enhanced_al = 0x80,
       .kind = Tasker::NoMultitasker,
       .calls = all},
      {.name = "os2 is version 20",
       .dos_major = 20,
       .windows_standard_ax = 0,
       .kind = Tasker::Os2,
       .calls = {"INT21 2B01", "INT2F 1600", "INT21 30"}},
      {.name = "version 10 is not os2",
       .dos_major = 10,
       .kind = Tasker::NoMultitasker,
       .calls = all},
      {.name = "windows standard",
       .windows_standard_ax = 0,
       .doubledos_al = 1,
       .kind = Tasker::WindowsStandard,
       .calls = {"INT21 2B01", "INT2F 1600", "INT21 30", "INT2F 4680"}},
      {.name = "windows standard needs all of ax zero",
       .windows_standard_ax = 0x0100,
       .kind = Tasker::NoMultitasker,
       .calls = all},
      {.name = "doubledos", .doubledos_al = 1, .kind = Tasker::DoubleDos, .calls = all},
  };
  for (const DetectCase& c : cases) {
    SCOPED_TRACE(c.name);
    SimPlatform sp;
    sp.multitasker.desqview_al = c.desqview_al;
    sp.multitasker.windows_enhanced_al = c.windows_enhanced_al;
    sp.multitasker.dos_major = c.dos_major;
    sp.multitasker.windows_standard_ax = c.windows_standard_ax;
    sp.multitasker.doubledos_al = c.doubledos_al;
    HostData d;
    d.MultitaskerKind = Tasker::Os2;  // leftovers that detection must reset
    d.DelayMethod = 7;
    d.VmReleaseAvailable = false;
    DetectMultitasker(d, sp.platform);
    EXPECT_EQ(d.MultitaskerKind, c.kind);
    EXPECT_EQ(sp.multitasker.calls, c.calls);
    EXPECT_EQ(d.DelayMethod, kDelayDosClock);
    EXPECT_TRUE(d.VmReleaseAvailable);
  }
}

// ---- Time-slice release ----------------------------------------------------------------

TEST(ReleaseTimeSlice, RefusedVmReleaseLatchesToDosIdle) {
  for (Tasker kind :
       {Tasker::NoMultitasker, Tasker::WindowsStandard, Tasker::WindowsEnhanced, Tasker::Os2}) {
    SCOPED_TRACE(static_cast<int>(kind));
    SimPlatform sp;
    HostData d;
    d.MultitaskerKind = kind;
    sp.multitasker.vm_release_al = {0x01};
    ReleaseTimeSlice(d, sp.platform);
    EXPECT_EQ(sp.multitasker.calls, (Calls{"INT2F 1680", "INT28", "STI"}));
    EXPECT_FALSE(d.VmReleaseAvailable);
    sp.multitasker.calls.clear();
    ReleaseTimeSlice(d, sp.platform);
    ReleaseTimeSlice(d, sp.platform);
    EXPECT_EQ(sp.multitasker.calls, (Calls{"INT28", "STI", "INT28", "STI"}));
  }
}

TEST(ReleaseTimeSlice, GrantedVmReleaseIsTriedAgain) {
  SimPlatform sp;
  HostData d;
  sp.multitasker.vm_release_al = {0x00, 0x00};
  ReleaseTimeSlice(d, sp.platform);
  ReleaseTimeSlice(d, sp.platform);
  EXPECT_EQ(sp.multitasker.calls, (Calls{"INT2F 1680", "STI", "INT2F 1680", "STI"}));
  EXPECT_TRUE(d.VmReleaseAvailable);
}

TEST(ReleaseTimeSlice, DesqViewAndDoubleDosUseTheirOwnCalls) {
  SimPlatform sp;
  HostData d;
  d.MultitaskerKind = Tasker::DesqView;
  ReleaseTimeSlice(d, sp.platform);
  d.MultitaskerKind = Tasker::DoubleDos;
  ReleaseTimeSlice(d, sp.platform);
  EXPECT_EQ(sp.multitasker.calls, (Calls{"INT15 1000", "STI", "INT21 EE01", "STI"}));
}

// ---- Delays ----------------------------------------------------------------------------

// A clock whose BIOS readings follow a script and then go up by one tick a reading; the
// midnight flag is reported at the chosen readings of the time-of-day service.
class TickClock : public platform::Clock {
 public:
  std::deque<uint32_t> script;
  uint32_t last = 1000;
  std::set<int> midnight_at;  // 1-based numbers of time-of-day readings
  int bios_reads = 0, counter_reads = 0, dos_time_reads = 0;
  platform::DosDate date{1990, 6, 15, 5};
  std::vector<platform::DosDate> dates_set;

  int64_t calendarSeconds() override { return 0; }
  platform::BiosTime biosTimeOfDay() override {
    ++bios_reads;
    return {next(), midnight_at.count(bios_reads) > 0};
  }
  uint32_t biosTickCounter() override {
    ++counter_reads;
    return next();
  }
  platform::DosTime dosTime() override {
    ++dos_time_reads;
    uint32_t t = next();
    return {12, 0, static_cast<uint8_t>(t / 100 % 60), static_cast<uint8_t>(t % 100)};
  }
  platform::DosDate dosDate() override { return date; }
  bool setDosDate(const platform::DosDate& d) override {
    dates_set.push_back(d);
    date = d;
    return true;
  }

 private:
  uint32_t next() {
    if (!script.empty()) {
      last = script.front();
      script.pop_front();
    } else {
      last += 1;
    }
    return last;
  }
};

struct DelayFixture : ::testing::Test {
  SimPlatform sp;
  TickClock clock;
  platform::Platform plat{sp.console, sp.display, sp.keyboard,    clock,
                          sp.files,   sp.machine, sp.multitasker, sp.end};
  HostData d;
  int releases() const { return countOf(sp.multitasker.calls, "STI"); }
};

// Counts of ticks against the number of release passes, for a clock that moves one tick (one
// hundredth for the DOS clock) a reading, starting from the given reading.
struct CountCase {
  int16_t ticks;
  uint32_t start;
  int passes;
};

TEST_F(DelayFixture, BiosServiceCountsTicksAcrossTheLowWordWrap) {
  for (CountCase c : std::vector<CountCase>{
           {9, 100, 9},
           {1, 100, 1},
           {0, 100, 1},
           {-1, 100, 1},
           {-32768, 100, 1},
           {9, 65530, 9},  // the low word wraps during the wait
           {9, 65535, 9},  // the edge itself is the wrap
       }) {
    SCOPED_TRACE(c.ticks);
    SCOPED_TRACE(c.start);
    sp.multitasker.calls.clear();
    clock.script = {c.start, c.start, c.start};  // the edge comes at the fourth reading
    clock.last = c.start;
    clock.bios_reads = 0;
    DelayBiosService(d, plat, c.ticks);
    EXPECT_EQ(releases(), c.passes);
    EXPECT_EQ(clock.bios_reads, 4 + c.passes);
  }
}

TEST_F(DelayFixture, BiosServiceWaitEndsWhenTheCountRestartsAtMidnight) {
  // The count restarts at midnight from 1573039 (low word 175) to 0: the step back counts one
  // tick and the wait goes on from 0.
  clock.script = {1573038, 1573039, 0};
  DelayBiosService(d, plat, 5);
  EXPECT_EQ(releases(), 5);
}

TEST_F(DelayFixture, BiosServiceLargeJumpEndsTheWait) {
  // A jump of 40000 ticks uses the count up; it does not wrap the count to a positive value.
  clock.script = {100, 101, 40101};
  DelayBiosService(d, plat, 9);
  EXPECT_EQ(releases(), 1);
}

TEST_F(DelayFixture, BiosServiceReadingsThatKeepFallingStillEnd) {
  for (int i = 0; i < 40; ++i) clock.script.push_back(static_cast<uint32_t>(5000 - 100 * i));
  DelayBiosService(d, plat, 9);
  EXPECT_EQ(releases(), 9);  // every step back counts one tick
}

TEST_F(DelayFixture, BiosServiceMidnightAdvancesTheDateOncePerReport) {
  clock.script = {100, 100, 101};
  clock.midnight_at = {1, 5};  // during the wait for the edge, and during the count
  DelayBiosService(d, plat, 4);
  ASSERT_EQ(clock.dates_set.size(), 2u);
  EXPECT_EQ(clock.dates_set[0], (platform::DosDate{1990, 6, 16, 0}));
  EXPECT_EQ(clock.dates_set[1], (platform::DosDate{1990, 6, 17, 0}));
}

TEST_F(DelayFixture, DosClockCountsHundredthsAcrossTheSecond) {
  for (CountCase c : std::vector<CountCase>{
           {9, 1000, 49},  // 5 x 9 + 9 / 2
           {4, 1000, 22},
           {1, 1000, 5},
           {9, 1090, 49},  // hundredths 90 .. 39: the second moves on during the wait
           {4, 1098, 22},  // the edge is the step from 98 to 99, then 99 -> 0
           {0, 1000, 1},
           {-1, 1000, 1},
           {-9, 1000, 1},
       }) {
    SCOPED_TRACE(c.ticks);
    SCOPED_TRACE(c.start);
    sp.multitasker.calls.clear();
    clock.script = {c.start, c.start};
    clock.last = c.start;
    clock.dos_time_reads = 0;
    DelayDosClock(d, plat, c.ticks);
    EXPECT_EQ(releases(), c.passes);
    EXPECT_EQ(clock.dos_time_reads, 3 + c.passes);  // no release before the edge
  }
}

TEST_F(DelayFixture, DosClockSecondStepCountsWhatIsLeftOfTheSecond) {
  // After the edge at 50: 50 -> 70 counts 20, 70 -> 10 (next second) counts 30 + 10, so the
  // 49 hundredths are used up after two passes.
  clock.script = {40, 50, 70, 110};
  DelayDosClock(d, plat, 9);
  EXPECT_EQ(releases(), 2);
}

TEST_F(DelayFixture, TickCounterCountsTicksAndEndsOnRestartAndWrap) {
  for (CountCase c : std::vector<CountCase>{
           {9, 1000, 9},
           {0, 1000, 1},
           {-5, 1000, 1},
           {9, 0xFFFFFFFA, 9},  // the 32-bit count wraps
           {9, 0x7FFFFFFC, 9},  // edge + ticks beyond the signed 32-bit range
       }) {
    SCOPED_TRACE(c.ticks);
    SCOPED_TRACE(c.start);
    sp.multitasker.calls.clear();
    clock.script = {c.start, c.start};
    clock.last = c.start;
    clock.counter_reads = 0;
    DelayTickCounter(d, plat, c.ticks);
    EXPECT_EQ(releases(), c.passes);
    EXPECT_EQ(clock.counter_reads, 3 + c.passes);
  }
  // The BIOS count restarts from zero at midnight: the wait goes on from there and ends.
  sp.multitasker.calls.clear();
  clock.script = {1573036, 1573037, 1573038, 0};
  DelayTickCounter(d, plat, 5);
  EXPECT_EQ(releases(), 5);
  EXPECT_TRUE(clock.dates_set.empty());  // no date correction by this method
}

TEST_F(DelayFixture, DelayTicksDispatchesOnEveryMethodValue) {
  for (int method = 0; method < 256; ++method) {
    SCOPED_TRACE(method);
    sp.multitasker.calls.clear();
    clock.bios_reads = clock.counter_reads = clock.dos_time_reads = 0;
    d.DelayMethod = static_cast<uint8_t>(method);
    DelayTicks(d, plat, 9);
    EXPECT_EQ(clock.bios_reads > 0, method == 0);
    EXPECT_EQ(clock.dos_time_reads > 0, method == 1);
    EXPECT_EQ(clock.counter_reads > 0, method == 2);
    if (method > 2) {
      EXPECT_TRUE(sp.multitasker.calls.empty());
    }
  }
}

TEST(DelaySimClock, EachMethodWaitsAboutTheTicksAsked) {
  // Against the simulated machine's clock, moved by every release: 9 ticks is about 494 ms.
  for (uint8_t method : {kDelayBiosService, kDelayDosClock, kDelayTickCounter}) {
    SCOPED_TRACE(static_cast<int>(method));
    SimPlatform sp;
    sp.clock.setStepPerReadMs(1);
    sp.multitasker.on_release = [&] { sp.clock.advanceMs(3); };
    HostData d;
    d.DelayMethod = method;
    int64_t before = sp.clock.nowMs();
    DelayTicks(d, sp.platform, 9);
    int64_t waited = sp.clock.nowMs() - before;
    EXPECT_GE(waited, 480);
    EXPECT_LE(waited, 620);  // plus at most one tick or hundredth to the first edge
  }
}

TEST(DelaySimClock, MidnightReportedByTheTimeOfDayServiceMovesTheDate) {
  SimPlatform sp;
  sp.clock.setStepPerReadMs(1);
  sp.clock.setDate({1992, 2, 28, 5});
  sp.clock.setTimeOfDayMs(SimClock::kDayMs - 100);  // midnight passes during the wait
  HostData d;
  d.DelayMethod = kDelayBiosService;
  DelayTicks(d, sp.platform, 9);
  ASSERT_EQ(sp.clock.datesSet().size(), 1u);
  EXPECT_EQ(sp.clock.datesSet()[0], (platform::DosDate{1992, 2, 29, 0}));
}

// ---- The DOS date ----------------------------------------------------------------------

TEST(AdvanceDosDate, AddsOneDayByTheMonthTable) {
  struct Case {
    platform::DosDate from, to;
  };
  for (Case c : std::vector<Case>{
           {{1992, 2, 28, 0}, {1992, 2, 29, 0}},
           {{1991, 2, 28, 0}, {1991, 3, 1, 0}},
           {{1992, 2, 29, 0}, {1992, 3, 1, 0}},
           {{2000, 2, 28, 0}, {2000, 2, 29, 0}},  // every fourth year, no century rule
           {{2099, 2, 28, 0}, {2099, 3, 1, 0}},
           {{1990, 4, 30, 0}, {1990, 5, 1, 0}},
           {{1990, 1, 31, 0}, {1990, 2, 1, 0}},
           {{1990, 6, 15, 0}, {1990, 6, 16, 0}},
           {{1990, 12, 31, 0}, {1991, 1, 1, 0}},
       }) {
    SCOPED_TRACE(std::to_string(c.from.year) + "-" + std::to_string(c.from.month) + "-" +
                 std::to_string(c.from.day));
    SimPlatform sp;
    sp.clock.setDate(c.from);
    HostData d;
    AdvanceDosDate(d, sp.platform);
    ASSERT_EQ(sp.clock.datesSet().size(), 1u);
    EXPECT_EQ(sp.clock.datesSet()[0], c.to);
  }
}

}  // namespace
}  // namespace hostdata
