#pragma once
// The one wait for a record lock that another program of the package holds for a moment (a
// lookup or a save of HUEWARD.DAT, HUEPUSH's write-back of CONFIG.SL2). A refused try is
// tried again after a time slice given up, and the pause doubles with every try refused up to
// kMaxPauseSlices: on a network file system each try is a request to the servers, and many
// nodes trying after every slice would crowd out the one holding the lock. Time is counted in
// BIOS ticks from reading to reading (TickCount); the wait ends when its budget is used up, or
// after a bound on the tries should the clock never move.
//
// LockWait is the pure core (what to do after each try refused and at each round's end);
// waitForLock runs it on the machine's effects (LockAttempts). A policy says how long the wait
// lasts, how many tries make a round, and, for a program with a caller, how much longer it
// goes on once the step between rounds has found the caller gone. The host side's retry of a
// region another node holds runs on the same core with a policy of its own: counted in tries
// alone, access denied refused as a lock violation is, and one pause of its own after every
// refusal, the last one included.

#include <cstdint>
#include <limits>

#include "platform/dos_error.h"

namespace platform {

// The longest pause between two tries, in time slices given up.
inline constexpr int kMaxPauseSlices = 8;

// A budget no wait reaches: the wait is bounded by its tries alone.
inline constexpr int64_t kNoTickBudget = std::numeric_limits<int64_t>::max();

// Ticks counted from one reading of the tick counter to the next. A reading lower than the one
// before (midnight, a clock set back) counts as one tick, so that every wait ends.
class TickCount {
 public:
  explicit TickCount(uint32_t first_reading) : last_(first_reading) {}
  // The ticks counted up to this reading.
  int64_t count(uint32_t reading);
  int64_t elapsed() const { return elapsed_; }

 private:
  uint32_t last_;
  int64_t elapsed_ = 0;
};

struct LockWaitPolicy {
  int64_t budget_ticks = 0;  // a try refused once this many ticks have passed ends the wait
  // Tries between two readings of the clock (and two round steps). 0: no rounds at all, the
  // clock is never read and the wait is counted in tries alone (with kNoTickBudget).
  int tries_per_round = 1;
  int64_t max_tries = 0;  // a try refused beyond this many ends the wait too
  // Once a round step has found the caller gone, the wait goes on for at most this many ticks.
  int64_t gone_budget_ticks = 0;
  // A try refused with access denied (5) counts as a lock violation (33) does, as DOS's file
  // sharing refuses a region another program holds; otherwise it is a file that cannot be
  // locked.
  bool access_denied_refuses = false;
  // The pause starts at one slice and doubles with every try refused, up to this many.
  int max_pause_slices = kMaxPauseSlices;
  // The try refused that ends the wait has its pause too, before the wait gives up.
  bool pause_after_last_try = false;
};

// Whether a try's failure is a refusal that the wait goes on after; any other failure is a file
// that cannot be locked.
constexpr bool isRefusal(const LockWaitPolicy& policy, DosError e) {
  return e == DosError::kLockViolation ||
         (policy.access_denied_refuses && e == DosError::kAccessDenied);
}

enum class LockWaitEnd {
  kGranted,      // the lock is held
  kNotLockable,  // the file cannot be locked here: the program goes on as a lone run would
  kTimedOut,     // another program held a conflicting lock for the whole wait
  kGone,         // the caller has gone (or a stop was asked for) and the lock did not come
};

// What the wait does next, as the pure core sees it.
class LockWait {
 public:
  LockWait(const LockWaitPolicy& policy, uint32_t first_reading)
      : policy_(policy), ticks_(first_reading) {}

  // After a try refused: the time slices to give up now. When the wait has ended with this try
  // (over()), that is 0, or the try's pause with pause_after_last_try.
  int refused();
  // Whether a round of tries is complete: the round step and a clock reading are due.
  bool roundDue() const {
    return policy_.tries_per_round > 0 && tries_ % policy_.tries_per_round == 0;
  }
  // At a round's end: the round step's finding and the tick counter read after it. False when
  // the wait has ended (the caller gone for the whole of gone_budget_ticks).
  bool roundEnded(bool caller_gone, uint32_t reading);
  bool over() const { return over_; }
  LockWaitEnd ended() const { return end_; }
  int64_t tries() const { return tries_; }

 private:
  LockWaitPolicy policy_;
  TickCount ticks_;
  int pause_slices_ = 1;
  int64_t tries_ = 0;
  int64_t gone_at_ = -1;  // the ticks counted when the caller was first found gone
  bool over_ = false;
  LockWaitEnd end_ = LockWaitEnd::kTimedOut;
};

// The effects of a wait on the machine.
class LockAttempts {
 public:
  virtual ~LockAttempts() = default;
  // One try at the lock; it never waits.
  virtual DosError tryLock() = 0;
  // One slice of a pause: a time slice given up, or whatever unit of pause the policy counts.
  virtual void giveUpSlice() = 0;
  virtual uint32_t tickCounter() = 0;
  // The step between two rounds of tries (for the door: a step of the key wait); true when
  // the caller has gone.
  virtual bool betweenRounds() { return false; }
};

// Tries until the lock is granted, the file turns out not lockable (a failure that is no
// refusal), or the policy ends the wait. The clock is read when the wait starts and at every
// round's end, never when the policy has no rounds.
LockWaitEnd waitForLock(const LockWaitPolicy& policy, LockAttempts& attempts);

}  // namespace platform
