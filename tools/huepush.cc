#include "tools/huepush.h"

#include <algorithm>
#include <array>

#include "hostdata/host_data.h"
#include "tools/host_tool.h"
#include "tools/number_reader.h"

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
    d.HostConfig.setColor(item, value);
  }
  DosError e = reader.skipLine();
  if (!platform::ok(e)) p.end.runError(platform::code(e));
}

// Takes the package's write lock on CONFIG.SL2. The package's own programs hold it only for the
// moment of a write-back, so it is tried again after a time slice given up, whatever the
// host's delay method, for as long as the shared record I/O waits for a refused region at most
// (121 waits of 9 ticks); a lock that outlasts that is the fatal I/O error end with 33,
// nothing written. The pause doubles with every try refused, up to 8 slices: on a network
// file system each try is a request to the servers, and many nodes trying after every slice
// would crowd out the one writing back. True when the lock is held; false when the file
// system cannot lock at all.
bool lockForWriteBack(HostData& d, platform::Platform& p) {
  constexpr int64_t kWaitTicks = int64_t{hostdata::kMaxRetries + 1} * hostdata::kRetryDelayTicks;
  constexpr int kMaxPauseSlices = 8;
  // Should the clock never move: tries of up to kMaxPauseSlices time slices apart.
  constexpr int64_t kMaxTries = kWaitTicks * 100 / kMaxPauseSlices;
  uint32_t last = p.clock.biosTickCounter();
  int64_t waited = 0;
  int pause_slices = 1;
  for (int64_t tries = 0;; ++tries) {
    DosError e = p.files.lock(d.ConfigFile.handle, kConfigWriteLockOffset, 1,
                              platform::LockType::kExclusive);
    if (platform::ok(e)) return true;
    if (e != DosError::kLockViolation) return false;
    if (waited >= kWaitTicks || tries >= kMaxTries) p.end.runError(platform::code(e));
    for (int slice = 0; slice < pause_slices; ++slice) hostdata::ReleaseTimeSlice(d, p);
    pause_slices = std::min(pause_slices * 2, kMaxPauseSlices);
    // A reading lower than the one before (midnight) counts as one tick.
    uint32_t now = p.clock.biosTickCounter();
    waited += now >= last ? now - last : 1;
    last = now;
  }
}

// Writes the colors into the record as it is on disk now, so that whatever the host or another
// node changed while the numbers were read survives. The re-read and write-back hold the
// package's write lock; a reader of the record is not held up by it.
void storeColors(HostData& d, platform::Platform& p) {
  std::array<uint8_t, kColorCount> colors{};
  for (int item = 0; item < kColorCount; ++item) colors[item] = d.HostConfig.color(item);

  // Without the lock (a file system that refuses it) the colors are still stored, as an
  // unserialised write-back.
  bool locked = lockForWriteBack(d, p);
  hostdata::ReadHostConfig(d, p);
  for (int item = 0; item < kColorCount; ++item) d.HostConfig.setColor(item, colors[item]);
  hostdata::WriteHostConfig(d, p);
  if (locked) {
    p.files.lock(d.ConfigFile.handle, kConfigWriteLockOffset, 1, platform::LockType::kUnlock);
  }
}

}  // namespace

int runHuePush(platform::Platform& p, const std::vector<std::string>& args) {
  ToolStart start = startTool(p, args, "Huepush [config path]");
  if (start.help) return 0;
  HostData& d = *start.session;
  if (!openHost(d, p)) return kPushCouldNotOpenExit;
  hostdata::ReadHostConfig(d, p);
  readColors(d, p);
  storeColors(d, p);
  hostdata::CloseHostFiles(d, p);
  return 0;
}

}  // namespace tools
