#include "tools/huepush.h"

#include <array>

#include "hostdata/host_data.h"
#include "platform/lock_wait.h"
#include "tools/host_tool.h"
#include "tools/number_reader.h"
#include "tools/tool_texts.h"

namespace tools {

namespace {

using hostdata::HostData;
using hostdata::kColorCount;
using platform::DosError;

// Reads the eleven numbers into the colors of the record in memory, each checked at once; the
// rest of the eleventh number's line is skipped. A malformed number or a failing read of
// standard input ends the program with its I/O error number.
void readColors(HostData& d, platform::Platform& p) {
  MachineInput input(p.machine);
  NumberReader reader(input);
  for (int item = 0; item < kColorCount; ++item) {
    uint8_t value = 0;
    DosError e = reader.readNumber(value);
    if (!platform::ok(e)) p.end.runError(platform::code(e));
    d.HostConfig().setColor(item, value);
  }
  DosError e = reader.skipLine();
  if (!platform::ok(e)) p.end.runError(platform::code(e));
}

// Takes the package's write lock on CONFIG.SL2. The package's own programs hold it only for the
// moment of a write-back, so it is tried again after a time slice given up, whatever the
// host's delay method, with the pause doubling up to 8 slices (platform/lock_wait.h), for as
// long as the shared record I/O waits for a refused region at most (121 waits of 9 ticks); a
// lock that outlasts that is the fatal I/O error end with 33, nothing written. True when the
// lock is held; false when the file system cannot lock at all.
bool lockForWriteBack(HostData& d, platform::Platform& p) {
  constexpr int64_t kWaitTicks = int64_t{hostdata::kMaxRetries + 1} * hostdata::kRetryDelayTicks;
  // Should the clock never move: tries of up to kMaxPauseSlices time slices apart.
  constexpr platform::LockWaitPolicy kPolicy{
      .budget_ticks = kWaitTicks,
      .tries_per_round = 1,
      .max_tries = kWaitTicks * 100 / platform::kMaxPauseSlices,
  };
  class WriteLockAttempts : public platform::LockAttempts {
   public:
    WriteLockAttempts(HostData& d, platform::Platform& p) : d_(d), p_(p) {}
    DosError tryLock() override {
      return p_.files.lock(d_.ConfigFile().handle, kConfigWriteLockOffset, 1,
                           platform::LockType::kExclusive);
    }
    void giveUpSlice() override { d_.ReleaseTimeSlice(); }
    uint32_t tickCounter() override { return p_.clock.biosTickCounter(); }

   private:
    HostData& d_;
    platform::Platform& p_;
  } attempts(d, p);
  switch (platform::waitForLock(kPolicy, attempts)) {
    case platform::LockWaitEnd::kGranted:
      return true;
    case platform::LockWaitEnd::kNotLockable:
      return false;
    case platform::LockWaitEnd::kTimedOut:
    case platform::LockWaitEnd::kGone:
      break;
  }
  p.end.runError(platform::code(DosError::kLockViolation));
}

// Writes the colors into the record as it is on disk now, so that whatever the host or another
// node changed while the numbers were read survives. The re-read and write-back hold the
// package's write lock; a reader of the record is not held up by it.
void storeColors(HostData& d, platform::Platform& p) {
  std::array<uint8_t, kColorCount> colors{};
  for (int item = 0; item < kColorCount; ++item) colors[item] = d.HostConfig().color(item);

  // Without the lock (a file system that refuses it) the colors are still stored, as an
  // unserialised write-back.
  bool locked = lockForWriteBack(d, p);
  d.ReadHostConfig();
  for (int item = 0; item < kColorCount; ++item) d.HostConfig().setColor(item, colors[item]);
  d.WriteHostConfig();
  if (locked) {
    p.files.lock(d.ConfigFile().handle, kConfigWriteLockOffset, 1, platform::LockType::kUnlock);
  }
}

}  // namespace

int runHuePush(platform::Platform& p, const std::vector<std::string>& args) {
  ToolStart start = startTool(p, args, kPushUsage);
  if (start.help) return 0;
  HostData& d = *start.session;
  if (!openHost(d, p)) return kPushCouldNotOpenExit;
  d.ReadHostConfig();
  readColors(d, p);
  storeColors(d, p);
  d.CloseHostFiles();
  return 0;
}

}  // namespace tools
