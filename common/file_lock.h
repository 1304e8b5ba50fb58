#pragma once
// Record locks on HUEWARD.DAT with a wait that has an end and listens to the caller. Another
// node's door or loader holds the file's lock only for the moment of a lookup or a save, so
// the wait (platform/lock_wait.h) first tries again after a millisecond or so, and the pause
// doubles with every try refused up to about 8 ms. Between rounds of tries a step of the key
// wait (the screen brought up to date, then a short wait on the caller's line) tells whether
// the caller has gone or the program was told to stop.
//
// The whole wait lasts about as long as the retries of the BBS's shared record I/O (121 waits
// of 9 ticks, a minute). Once the caller has gone it goes on for about a second more, enough
// for any save of the package's own programs to finish, and then gives up.

#include <cstdint>

#include "platform/lock_wait.h"
#include "platform/platform.h"

namespace common {

using LockOutcome = platform::LockWaitEnd;

// The lock did not come: another program held it for the whole wait, or the caller went.
inline bool lockRefused(LockOutcome outcome) {
  return outcome == LockOutcome::kTimedOut || outcome == LockOutcome::kGone;
}

// The whole wait: 121 retry waits of 9 ticks.
inline constexpr int32_t kLockWaitTicks = 121 * 9;
// How long the wait goes on once the caller has gone.
inline constexpr int32_t kGoneLockWaitTicks = 18;
// Tries before the caller is checked again.
inline constexpr int kTriesPerCheck = 10;
using platform::kMaxPauseSlices;

// Takes a shared or exclusive lock from offset 0 over everything the file holds or will hold.
LockOutcome lockWholeFile(platform::Platform& p, platform::Handle handle, platform::LockType type);
// Gives the lock back; a file that could not be locked is left as it is.
void unlockWholeFile(platform::Files& files, platform::Handle handle);

}  // namespace common
