#include "common/file_lock.h"

#include <limits>

#include "platform/key_wait.h"

namespace common {

namespace {

// A lock from offset 0 over everything the file holds or will hold.
constexpr int64_t kWholeFile = std::numeric_limits<int64_t>::max();

// A bound on the tries as well, should the clock never move: each round sleeps at least
// kTriesPerCheck time slices of about a millisecond.
constexpr platform::LockWaitPolicy kPolicy{
    .budget_ticks = kLockWaitTicks,
    .tries_per_round = kTriesPerCheck,
    .max_tries = int64_t{kLockWaitTicks} * 20 * kTriesPerCheck,
    .gone_budget_ticks = kGoneLockWaitTicks,
};

class WholeFileAttempts : public platform::LockAttempts {
 public:
  WholeFileAttempts(platform::Platform& p, platform::Handle handle, platform::LockType type)
      : p_(p), handle_(handle), type_(type) {}
  platform::DosError tryLock() override { return p_.files.lock(handle_, 0, kWholeFile, type_); }
  void giveUpSlice() override { p_.multitasker.releaseVmSlice(); }
  uint32_t tickCounter() override { return p_.clock.biosTickCounter(); }
  // A step of the key wait: answers at once when a key is waiting or the caller has gone;
  // otherwise the caller's screen is brought up to date (so a long wait does not leave it
  // blank) and the line is waited on a little. Keys typed meanwhile stay for the editor.
  bool betweenRounds() override {
    return platform::awaitKey(p_.keyboard, p_.display) == platform::InputStatus::kGone;
  }

 private:
  platform::Platform& p_;
  platform::Handle handle_;
  platform::LockType type_;
};

}  // namespace

LockOutcome lockWholeFile(platform::Platform& p, platform::Handle handle, platform::LockType type) {
  WholeFileAttempts attempts(p, handle, type);
  return platform::waitForLock(kPolicy, attempts);
}

void unlockWholeFile(platform::Files& files, platform::Handle handle) {
  files.lock(handle, 0, kWholeFile, platform::LockType::kUnlock);
}

}  // namespace common
