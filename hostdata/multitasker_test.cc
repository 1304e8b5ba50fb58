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

// The probes answering as kind does, and d's detection made on them; the calls forgotten.
void detectAs(SimPlatform& sp, HostData& d, Tasker kind) {
  platform::sim::SimMultitasker& m = sp.multitasker;
  m.desqview_al = 0xFF;  // first the answers of a machine without any multitasker
  m.windows_enhanced_al = 0x00;
  m.dos_major = 6;
  m.windows_standard_ax = 0x4680;
  m.doubledos_al = 0x00;
  switch (kind) {
    case Tasker::NoMultitasker:
      break;
    case Tasker::DoubleDos:
      m.doubledos_al = 1;
      break;
    case Tasker::DesqView:
      m.desqview_al = 0x02;
      break;
    case Tasker::WindowsStandard:
      m.windows_standard_ax = 0;
      break;
    case Tasker::WindowsEnhanced:
      m.windows_enhanced_al = 0x03;
      break;
    case Tasker::Os2:
      m.dos_major = 20;
      break;
  }
  d.DetectMultitasker();
  EXPECT_EQ(d.MultitaskerKind(), kind);
  m.calls.clear();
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
    HostData d(sp.platform);
    // Leftovers that detection must reset: an earlier kind, the VM release refused once,
    // another delay method.
    detectAs(sp, d, Tasker::Os2);
    sp.multitasker.vm_release_al = {0x01};
    d.ReleaseTimeSlice();
    ASSERT_FALSE(d.VmReleaseAvailable());
    d.SetDelayMethod(7);

    sp.multitasker.calls.clear();
    sp.multitasker.desqview_al = c.desqview_al;
    sp.multitasker.windows_enhanced_al = c.windows_enhanced_al;
    sp.multitasker.dos_major = c.dos_major;
    sp.multitasker.windows_standard_ax = c.windows_standard_ax;
    sp.multitasker.doubledos_al = c.doubledos_al;
    d.DetectMultitasker();
    EXPECT_EQ(d.MultitaskerKind(), c.kind);
    EXPECT_EQ(sp.multitasker.calls, c.calls);
    EXPECT_EQ(d.DelayMethod(), kDelayDosClock);
    EXPECT_TRUE(d.VmReleaseAvailable());
  }
}

// ---- Time-slice release ----------------------------------------------------------------

TEST(ReleaseTimeSlice, RefusedVmReleaseLatchesToDosIdle) {
  for (Tasker kind :
       {Tasker::NoMultitasker, Tasker::WindowsStandard, Tasker::WindowsEnhanced, Tasker::Os2}) {
    SCOPED_TRACE(static_cast<int>(kind));
    SimPlatform sp;
    HostData d(sp.platform);
    detectAs(sp, d, kind);
    sp.multitasker.vm_release_al = {0x01};
    d.ReleaseTimeSlice();
    EXPECT_EQ(sp.multitasker.calls, (Calls{"INT2F 1680", "INT28", "STI"}));
    EXPECT_FALSE(d.VmReleaseAvailable());
    sp.multitasker.calls.clear();
    d.ReleaseTimeSlice();
    d.ReleaseTimeSlice();
    EXPECT_EQ(sp.multitasker.calls, (Calls{"INT28", "STI", "INT28", "STI"}));
  }
}

TEST(ReleaseTimeSlice, GrantedVmReleaseIsTriedAgain) {
  SimPlatform sp;
  HostData d(sp.platform);
  sp.multitasker.vm_release_al = {0x00, 0x00};
  d.ReleaseTimeSlice();
  d.ReleaseTimeSlice();
  EXPECT_EQ(sp.multitasker.calls, (Calls{"INT2F 1680", "STI", "INT2F 1680", "STI"}));
  EXPECT_TRUE(d.VmReleaseAvailable());
}

TEST(ReleaseTimeSlice, DesqViewAndDoubleDosUseTheirOwnCalls) {
  SimPlatform sp;
  HostData d(sp.platform);
  Calls calls;
  for (Tasker kind : {Tasker::DesqView, Tasker::DoubleDos}) {
    detectAs(sp, d, kind);
    d.ReleaseTimeSlice();
    calls.insert(calls.end(), sp.multitasker.calls.begin(), sp.multitasker.calls.end());
  }
  EXPECT_EQ(calls, (Calls{"INT15 1000", "STI", "INT21 EE01", "STI"}));
}

// ---- Delays ----------------------------------------------------------------------------

// A clock whose readings follow a script and then go up by one (tick, or hundredth for the DOS
// clock) a reading; the midnight flag is reported at the chosen readings of the time-of-day
// service.
class TickClock : public platform::Clock {
 public:
  std::deque<uint32_t> script;
  uint32_t last = 1000;
  std::set<int> midnight_at;  // 1-based numbers of time-of-day readings
  int bios_reads = 0;
  platform::DosDate date{1990, 6, 15, 5};
  std::vector<platform::DosDate> dates_set;

  int64_t calendarSeconds() override { return 0; }
  int64_t elapsedMs() override { return 0; }
  platform::BiosTime biosTimeOfDay() override {
    ++bios_reads;
    return {next(), midnight_at.count(bios_reads) > 0};
  }
  uint32_t biosTickCounter() override { return next(); }
  platform::DosTime dosTime() override {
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

// One delay on the scripted clock: what the caller observes is the time slices it gives up
// (one per pass of the wait) and the dates it sets.
struct DelayRig {
  SimPlatform sp;
  TickClock clock;
  platform::Platform plat{sp.console, sp.display, sp.keyboard,    clock,
                          sp.files,   sp.machine, sp.multitasker, sp.end};
  HostData d{plat};
  int releases() const { return countOf(sp.multitasker.calls, "STI"); }
  // A wait of ticks by method.
  void wait(uint8_t method, int16_t ticks) {
    d.SetDelayMethod(method);
    d.DelayTicks(ticks);
  }
};

// A delay of ticks against readings that start with the script: the passes it makes.
struct WaitCase {
  const char* what;
  int16_t ticks;
  std::deque<uint32_t> script;
  int passes;
};

void expectPasses(uint8_t method, const std::vector<WaitCase>& cases) {
  for (const WaitCase& c : cases) {
    SCOPED_TRACE(c.what);
    DelayRig rig;
    rig.clock.script = c.script;
    rig.wait(method, c.ticks);
    EXPECT_EQ(rig.releases(), c.passes);
  }
}

// The same reading three times, then one tick a reading: the edge comes at the fourth.
std::deque<uint32_t> from(uint32_t start) {
  return {start, start, start};
}

TEST(DelayBiosService, CountsTicksAcrossWrapsRestartsAndJumps) {
  std::deque<uint32_t> falling;
  for (int i = 0; i < 40; ++i) falling.push_back(static_cast<uint32_t>(5000 - 100 * i));
  expectPasses(kDelayBiosService,
               {
                   {"9 ticks", 9, from(100), 9},
                   {"1 tick", 1, from(100), 1},
                   {"0 ticks: one pass", 0, from(100), 1},
                   {"-1 ticks: one pass", -1, from(100), 1},
                   {"-32768 ticks: one pass", -32768, from(100), 1},
                   {"the low word wraps during the wait", 9, from(65530), 9},
                   {"the edge itself is the wrap", 9, from(65535), 9},
                   // The count restarts at midnight from 1573039 (low word 175) to 0: the step
                   // back counts one tick and the wait goes on from 0.
                   {"the count restarts at midnight", 5, {1573038, 1573039, 0}, 5},
                   // A jump of 40000 ticks uses the count up; it does not wrap the count to a
                   // positive value.
                   {"a large jump ends the wait", 9, {100, 101, 40101}, 1},
                   {"readings that keep falling: every step back counts one tick", 9, falling, 9},
               });
}

TEST(DelayBiosService, MidnightAdvancesTheDateOncePerReport) {
  DelayRig rig;
  rig.clock.script = {100, 100, 101};
  rig.clock.midnight_at = {1, 5};  // during the wait for the edge, and during the count
  rig.wait(kDelayBiosService, 4);
  ASSERT_EQ(rig.clock.dates_set.size(), 2u);
  EXPECT_EQ(rig.clock.dates_set[0], (platform::DosDate{1990, 6, 16, 0}));
  EXPECT_EQ(rig.clock.dates_set[1], (platform::DosDate{1990, 6, 17, 0}));
}

TEST(DelayDosClock, CountsHundredthsAcrossTheSecond) {
  expectPasses(
      kDelayDosClock,
      {
          {"9 ticks: 5 x 9 + 9 / 2 hundredths", 9, {1000, 1000}, 49},
          {"4 ticks", 4, {1000, 1000}, 22},
          {"1 tick", 1, {1000, 1000}, 5},
          {"hundredths 90 .. 39: the second moves on during the wait", 9, {1090, 1090}, 49},
          {"the edge is the step from 98 to 99, then 99 -> 0", 4, {1098, 1098}, 22},
          {"0 ticks: one pass", 0, {1000, 1000}, 1},
          {"-1 ticks: one pass", -1, {1000, 1000}, 1},
          {"-9 ticks: one pass", -9, {1000, 1000}, 1},
          // After the edge at 50: 50 -> 70 counts 20, 70 -> 10 (next second) counts
          // 30 + 10, so the 49 hundredths are used up after two passes.
          {"a step to the next second counts what is left of it", 9, {40, 50, 70, 110}, 2},
      });
}

TEST(DelayTickCounter, CountsTicksAndEndsOnRestartAndWrapWithoutTouchingTheDate) {
  const std::vector<WaitCase> cases = {
      {"9 ticks", 9, {1000, 1000}, 9},
      {"0 ticks: one pass", 0, {1000, 1000}, 1},
      {"-5 ticks: one pass", -5, {1000, 1000}, 1},
      {"the 32-bit count wraps", 9, {0xFFFFFFFA, 0xFFFFFFFA}, 9},
      {"edge + ticks beyond the signed 32-bit range", 9, {0x7FFFFFFC, 0x7FFFFFFC}, 9},
      // The BIOS count restarts from zero at midnight: the wait goes on from there and ends.
      {"the count restarts at midnight", 5, {1573036, 1573037, 1573038, 0}, 5},
  };
  expectPasses(kDelayTickCounter, cases);
  for (const WaitCase& c : cases) {
    SCOPED_TRACE(c.what);
    DelayRig rig;
    rig.clock.script = c.script;
    rig.wait(kDelayTickCounter, c.ticks);
    EXPECT_TRUE(rig.clock.dates_set.empty());  // no date correction by this method
  }
}

TEST(DelaySimClock, MethodsZeroToTwoWaitAboutTheTicksAskedEveryOtherReturnsAtOnce) {
  // Against the simulated machine's clock, moved by every release: 9 ticks is about 494 ms.
  for (int method = 0; method < 256; ++method) {
    SCOPED_TRACE(method);
    SimPlatform sp;
    sp.clock.setStepPerReadMs(1);
    sp.multitasker.on_release = [&] { sp.clock.advanceMs(3); };
    HostData d(sp.platform);
    d.SetDelayMethod(static_cast<uint8_t>(method));
    int64_t before = sp.clock.nowMs();
    d.DelayTicks(9);
    int64_t waited = sp.clock.nowMs() - before;
    if (method <= kDelayTickCounter) {
      EXPECT_GE(waited, 480);
      EXPECT_LE(waited, 620);  // plus at most one tick or hundredth to the first edge
    } else {
      EXPECT_EQ(waited, 0);
      EXPECT_TRUE(sp.multitasker.calls.empty());
    }
  }
}

TEST(DelaySimClock, MidnightReportedByTheTimeOfDayServiceMovesTheDate) {
  SimPlatform sp;
  sp.clock.setStepPerReadMs(1);
  sp.clock.setDate({1992, 2, 28, 5});
  sp.clock.setTimeOfDayMs(SimClock::kDayMs - 100);  // midnight passes during the wait
  HostData d(sp.platform);
  d.SetDelayMethod(kDelayBiosService);
  d.DelayTicks(9);
  ASSERT_EQ(sp.clock.datesSet().size(), 1u);
  EXPECT_EQ(sp.clock.datesSet()[0], (platform::DosDate{1992, 2, 29, 0}));
}

// ---- The DOS date ----------------------------------------------------------------------

// A midnight reported by the BIOS service during a wait adds one day by the month table.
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
    DelayRig rig;
    rig.clock.date = c.from;
    rig.clock.midnight_at = {1};
    rig.wait(kDelayBiosService, 1);
    ASSERT_EQ(rig.clock.dates_set.size(), 1u);
    EXPECT_EQ(rig.clock.dates_set[0], c.to);
  }
}

}  // namespace
}  // namespace hostdata
