#include "common/file_lock.h"

#include <algorithm>
#include <limits>

#include "platform/key_wait.h"

namespace common {

namespace {

using platform::DosError;

// A lock from offset 0 over everything the file holds or will hold.
constexpr int64_t kWholeFile = std::numeric_limits<int64_t>::max();

// Ticks counted from one reading to the next; a reading lower than the one before (midnight,
// a clock set back) counts as one tick, so that the wait always ends.
class TickCount {
 public:
  explicit TickCount(platform::Clock& clock) : clock_(clock), last_(clock.biosTickCounter()) {}
  int64_t elapsed() {
    uint32_t now = clock_.biosTickCounter();
    elapsed_ += now >= last_ ? now - last_ : 1;
    last_ = now;
    return elapsed_;
  }

 private:
  platform::Clock& clock_;
  uint32_t last_;
  int64_t elapsed_ = 0;
};

}  // namespace

LockOutcome lockWholeFile(platform::Platform& p, platform::Handle handle, platform::LockType type) {
  TickCount ticks(p.clock);
  int64_t gone_at = -1;
  // A bound on the rounds as well, should the clock never move: each round sleeps at least
  // kTriesPerCheck time slices of about a millisecond.
  constexpr int64_t kMaxRounds = static_cast<int64_t>(kLockWaitTicks) * 20;
  int pause_slices = 1;
  for (int64_t round = 0; round < kMaxRounds; ++round) {
    for (int attempt = 0; attempt < kTriesPerCheck; ++attempt) {
      DosError e = p.files.lock(handle, 0, kWholeFile, type);
      if (e == DosError::kNone) return LockOutcome::kGranted;
      if (e != DosError::kLockViolation) return LockOutcome::kNotLockable;
      for (int slice = 0; slice < pause_slices; ++slice) p.multitasker.releaseVmSlice();
      pause_slices = std::min(pause_slices * 2, kMaxPauseSlices);
    }
    // A step of the key wait: answers at once when a key is waiting or the caller has gone;
    // otherwise the caller's screen is brought up to date (so a long wait does not leave it
    // blank) and the line is waited on a little. Keys typed meanwhile stay for the editor.
    bool gone = platform::awaitKey(p.keyboard, p.display) == platform::InputStatus::kGone;
    int64_t elapsed = ticks.elapsed();
    if (gone && gone_at < 0) gone_at = elapsed;
    if (gone_at >= 0 && elapsed - gone_at >= kGoneLockWaitTicks) return LockOutcome::kGone;
    if (elapsed >= kLockWaitTicks)
      return gone_at >= 0 ? LockOutcome::kGone : LockOutcome::kTimedOut;
  }
  return gone_at >= 0 ? LockOutcome::kGone : LockOutcome::kTimedOut;
}

void unlockWholeFile(platform::Files& files, platform::Handle handle) {
  files.lock(handle, 0, kWholeFile, platform::LockType::kUnlock);
}

}  // namespace common
