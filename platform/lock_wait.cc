#include "platform/lock_wait.h"

#include <algorithm>

namespace platform {

int64_t TickCount::count(uint32_t reading) {
  elapsed_ += reading >= last_ ? reading - last_ : 1;
  last_ = reading;
  return elapsed_;
}

int LockWait::refused() {
  ++tries_;
  int slices = pause_slices_;
  pause_slices_ = std::min(pause_slices_ * 2, policy_.max_pause_slices);
  if (ticks_.elapsed() >= policy_.budget_ticks || tries_ > policy_.max_tries) {
    end_ = gone_at_ >= 0 ? LockWaitEnd::kGone : LockWaitEnd::kTimedOut;
    over_ = true;
    return policy_.pause_after_last_try ? slices : 0;
  }
  return slices;
}

bool LockWait::roundEnded(bool caller_gone, uint32_t reading) {
  int64_t elapsed = ticks_.count(reading);
  if (caller_gone && gone_at_ < 0) gone_at_ = elapsed;
  if (gone_at_ >= 0 && elapsed - gone_at_ >= policy_.gone_budget_ticks) {
    end_ = LockWaitEnd::kGone;
    over_ = true;
    return false;
  }
  return true;
}

LockWaitEnd waitForLock(const LockWaitPolicy& policy, LockAttempts& attempts) {
  LockWait wait(policy, policy.tries_per_round > 0 ? attempts.tickCounter() : 0);
  for (;;) {
    DosError e = attempts.tryLock();
    if (ok(e)) return LockWaitEnd::kGranted;
    if (!isRefusal(policy, e)) return LockWaitEnd::kNotLockable;
    int slices = wait.refused();
    for (int slice = 0; slice < slices; ++slice) attempts.giveUpSlice();
    if (wait.over()) return wait.ended();
    if (wait.roundDue()) {
      bool gone = attempts.betweenRounds();
      if (!wait.roundEnded(gone, attempts.tickCounter())) return wait.ended();
    }
  }
}

}  // namespace platform
