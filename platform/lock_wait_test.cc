#include "platform/lock_wait.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace platform {
namespace {

// A machine for the wait: the tries' results in order (refused once they run out), a tick
// counter that moves by its own script (standing still once it runs out), and the caller gone
// from a given round step on. Every effect is written down: T a try, s a slice given up, | a
// round step.
class ScriptedAttempts : public LockAttempts {
 public:
  std::vector<DosError> results;
  std::vector<uint32_t> readings;  // the first is read when the wait starts
  int gone_from_round = 0;         // 0: never

  std::string trace;
  int tries = 0;
  int clock_reads = 0;

  DosError tryLock() override {
    trace += 'T';
    return tries < static_cast<int>(results.size()) ? results[tries++]
                                                    : (++tries, DosError::kLockViolation);
  }
  void giveUpSlice() override { trace += 's'; }
  uint32_t tickCounter() override {
    ++clock_reads;
    if (readings.empty()) return 0;
    uint32_t now = readings[std::min(next_reading_, readings.size() - 1)];
    ++next_reading_;
    return now;
  }
  bool betweenRounds() override {
    trace += '|';
    return gone_from_round > 0 && ++rounds_ >= gone_from_round;
  }

 private:
  size_t next_reading_ = 0;
  int rounds_ = 0;
};

// Readings from start on, one tick apart.
std::vector<uint32_t> steadyTicks(uint32_t start, int count) {
  std::vector<uint32_t> ticks;
  for (int i = 0; i < count; ++i) ticks.push_back(start + static_cast<uint32_t>(i));
  return ticks;
}

std::string times(int count, const std::string& piece) {
  std::string out;
  for (int i = 0; i < count; ++i) out += piece;
  return out;
}

// count tries refused with access denied, then last.
std::vector<DosError> refusalsThen(int count, DosError last) {
  std::vector<DosError> results(static_cast<size_t>(count), DosError::kAccessDenied);
  results.push_back(last);
  return results;
}

// The shape of the host side's retry of a region another node holds: 5 and 33 alike, counted
// in tries alone (120 tries again after the first), one pause after every refusal, the last
// one included.
constexpr LockWaitPolicy kShareRetry{.budget_ticks = kNoTickBudget,
                                     .tries_per_round = 0,
                                     .max_tries = 120,
                                     .access_denied_refuses = true,
                                     .max_pause_slices = 1,
                                     .pause_after_last_try = true};

TEST(LockWait, EachCaseEndsAsItsPolicySays) {
  constexpr DosError kRefused = DosError::kLockViolation;
  struct Case {
    const char* what;
    LockWaitPolicy policy;
    std::vector<DosError> results;
    std::vector<uint32_t> readings;
    int gone_from_round;
    LockWaitEnd end;
    int tries;
    std::string trace;     // when not empty, the whole trace
    int clock_reads = -1;  // when not -1, how often the clock was read
  };
  const LockWaitPolicy kLong{.budget_ticks = 1000, .tries_per_round = 100, .max_tries = 1000};
  const Case cases[] = {
      {"granted at the first try", kLong, {DosError::kNone}, {5}, 0, LockWaitEnd::kGranted, 1, "T"},
      {"a file system that cannot lock",
       kLong,
       {DosError::kInvalidFunction},
       {5},
       0,
       LockWaitEnd::kNotLockable,
       1,
       "T"},
      {"a failure after refusals is still no lock",
       kLong,
       {kRefused, DosError::kAccessDenied},
       {5},
       0,
       LockWaitEnd::kNotLockable,
       2,
       "TsT"},
      {"the pause doubles up to 8 slices",
       kLong,
       {kRefused, kRefused, kRefused, kRefused, kRefused, DosError::kNone},
       {5},
       0,
       LockWaitEnd::kGranted,
       6,
       "TsTssTssssTssssssssTssssssssT"},
      // One tick a round: refused at 0, 1, 2, 3, 4 ticks, then at 5 the budget is used up.
      {"the budget used up",
       {.budget_ticks = 5, .tries_per_round = 1, .max_tries = 1000},
       {},
       steadyTicks(100, 20),
       0,
       LockWaitEnd::kTimedOut,
       6,
       ""},
      // 3 ticks, then midnight (the counter back at 2) counts one, then 2 more: 6.
      {"midnight counts one tick",
       {.budget_ticks = 6, .tries_per_round = 1, .max_tries = 1000},
       {},
       {1000, 1003, 2, 4},
       0,
       LockWaitEnd::kTimedOut,
       4,
       ""},
      {"a clock that never moves",
       {.budget_ticks = 5, .tries_per_round = 1, .max_tries = 7},
       {},
       {42},
       0,
       LockWaitEnd::kTimedOut,
       8,
       ""},
      // Rounds of two tries; the caller found gone at the second round step (2 ticks), and the
      // wait goes on until 3 ticks more have passed, at the fifth.
      {"the caller gone",
       {.budget_ticks = 1000, .tries_per_round = 2, .max_tries = 1000, .gone_budget_ticks = 3},
       {},
       steadyTicks(0, 20),
       2,
       LockWaitEnd::kGone,
       10,
       ""},
      {"the caller gone when the budget runs out",
       {.budget_ticks = 3, .tries_per_round = 2, .max_tries = 1000, .gone_budget_ticks = 10},
       {},
       steadyTicks(0, 20),
       1,
       LockWaitEnd::kGone,
       7,
       ""},
      {"the lock comes in the round after the caller went",
       {.budget_ticks = 1000, .tries_per_round = 2, .max_tries = 1000, .gone_budget_ticks = 3},
       {kRefused, kRefused, DosError::kNone},
       steadyTicks(0, 20),
       1,
       LockWaitEnd::kGranted,
       3,
       "TsTss|T"},
      {"the pause doubles up to the policy's own longest",
       {.budget_ticks = 1000, .tries_per_round = 100, .max_tries = 1000, .max_pause_slices = 2},
       {kRefused, kRefused, kRefused, DosError::kNone},
       {5},
       0,
       LockWaitEnd::kGranted,
       4,
       "TsTssTssT"},
      // Each pause of the share retry is one slice: the host's wait of 9 ticks.
      {"the share retry: 121 refusals, each followed by its pause, and no clock read",
       kShareRetry,
       {},
       {},
       0,
       LockWaitEnd::kTimedOut,
       121,
       times(121, "Ts"),
       0},
      {"the share retry: access denied is refused as a lock violation is",
       kShareRetry,
       {DosError::kAccessDenied, kRefused, DosError::kAccessDenied, DosError::kNone},
       {},
       0,
       LockWaitEnd::kGranted,
       4,
       "TsTsTsT",
       0},
      {"the share retry: after 120 refusals the 121st try may still succeed",
       kShareRetry,
       refusalsThen(120, DosError::kNone),
       {},
       0,
       LockWaitEnd::kGranted,
       121,
       times(120, "Ts") + "T",
       0},
      {"the share retry: any other failure ends it at once",
       kShareRetry,
       {kRefused, DosError::kReadPastEnd},
       {},
       0,
       LockWaitEnd::kNotLockable,
       2,
       "TsT",
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedAttempts attempts;
    attempts.results = c.results;
    attempts.readings = c.readings;
    attempts.gone_from_round = c.gone_from_round;
    EXPECT_EQ(waitForLock(c.policy, attempts), c.end);
    EXPECT_EQ(attempts.tries, c.tries) << attempts.trace;
    if (!c.trace.empty()) {
      EXPECT_EQ(attempts.trace, c.trace);
    }
    if (c.clock_reads >= 0) {
      EXPECT_EQ(attempts.clock_reads, c.clock_reads);
    }
  }
}

// Between two rounds the step comes after the round's last pause, and the clock is read after
// the step: a round of three tries, then the step.
TEST(LockWait, ARoundIsItsTriesWithTheirPausesThenTheStep) {
  ScriptedAttempts attempts;
  attempts.results = {DosError::kLockViolation, DosError::kLockViolation, DosError::kLockViolation,
                      DosError::kLockViolation, DosError::kNone};
  attempts.readings = {7};
  LockWaitPolicy policy{.budget_ticks = 10, .tries_per_round = 3, .max_tries = 100};
  EXPECT_EQ(waitForLock(policy, attempts), LockWaitEnd::kGranted);
  EXPECT_EQ(attempts.trace, "TsTssTssss|TssssssssT");
}

}  // namespace
}  // namespace platform
