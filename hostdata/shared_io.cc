// Record I/O on files that other nodes hold open at the same time: waits and retries while a
// region is refused, catches up a file another program has lengthened, and reports and ends
// the program when it has to give up.

#include <algorithm>
#include <functional>
#include <memory>
#include <new>
#include <source_location>
#include <string>
#include <utility>

#include "hostdata/host_data.h"
#include "hostdata/host_texts.h"
#include "hostdata/output.h"
#include "platform/error_codes.h"
#include "platform/lock_wait.h"
#include "platform/texts.h"

namespace hostdata {

namespace {

using platform::DosError;

// The retry of a region another node holds for the moment, which DOS refuses with 5 or 33
// alike: every refused attempt is followed by a pause of 9 ticks by the host's delay method
// (its one slice), the last one too, and the 121st refusal gives up, about a minute in all.
// Counted in attempts alone: the clock is read by the pauses only.
constexpr platform::LockWaitPolicy kShareRetry{
    .budget_ticks = platform::kNoTickBudget,
    .tries_per_round = 0,
    .max_tries = kMaxRetries,
    .access_denied_refuses = true,
    .max_pause_slices = 1,
    .pause_after_last_try = true,
};

// One attempt: position, then transfer. The result is that of the first step that failed.
DosError attemptRead(platform::Platform& p, const HostFile& file, std::span<uint8_t> buffer,
                     int32_t position) {
  if (!file.open) return DosError::kFileNotOpen;
  int64_t at = 0;
  DosError e = p.files.seek(file.handle, position, platform::SeekFrom::kStart, at);
  if (!platform::ok(e)) return e;
  size_t got = 0;
  e = p.files.read(file.handle, buffer, got);
  if (platform::ok(e) && got < buffer.size()) e = DosError::kReadPastEnd;
  return e;
}

DosError attemptWrite(platform::Platform& p, const HostFile& file, std::span<const uint8_t> data,
                      int32_t position) {
  if (!file.open) return DosError::kFileNotOpen;
  int64_t at = 0;
  DosError e = p.files.seek(file.handle, position, platform::SeekFrom::kStart, at);
  if (!platform::ok(e)) return e;
  size_t put = 0;
  e = p.files.write(file.handle, data, put);
  if (platform::ok(e) && put < data.size()) e = DosError::kShortWrite;
  return e;
}

// The size through an open file; a failure of the query is the fatal I/O error end.
int64_t sizeOrEnd(platform::Platform& p, const HostFile& file,
                  std::source_location where = std::source_location::current()) {
  if (!file.open) p.end.runError(platform::code(DosError::kFileNotOpen), where);
  int64_t bytes = 0;
  DosError e = p.files.size(file.handle, bytes);
  if (!platform::ok(e)) p.end.runError(platform::code(e), where);
  return bytes;
}

// The largest piece CatchUpFileSize copies at once: a 16-bit count.
constexpr int64_t kMaxCopy = 0xFFFF;

}  // namespace

DosError HostData::RetryWhileShared(const std::function<DosError()>& attempt) {
  // A try is one attempt, its result kept; a pause is the host's wait.
  class Attempts : public platform::LockAttempts {
   public:
    Attempts(HostData& d, const std::function<DosError()>& attempt) : d_(d), attempt_(attempt) {}
    DosError tryLock() override { return last = attempt_(); }
    void giveUpSlice() override { d_.DelayTicks(kRetryDelayTicks); }
    uint32_t tickCounter() override { return d_.p_.clock.biosTickCounter(); }
    DosError last = DosError::kNone;

   private:
    HostData& d_;
    const std::function<DosError()>& attempt_;
  } attempts(*this, attempt);
  platform::waitForLock(kShareRetry, attempts);
  return attempts.last;
}

void HostData::ReadBlock(HostFile& file, std::span<uint8_t> buffer, int32_t position) {
  if (buffer.size() > 0xFFFF) buffer = buffer.first(0xFFFF);  // the count is 16 bits
  bool first = true;
  DosError e = RetryWhileShared([&] {
    DosError result = attemptRead(p_, file, buffer, position);
    RecordIOResult(result);
    if (!std::exchange(first, false) || result != DosError::kReadPastEnd) return result;
    // Only the first attempt that runs past the end catches the file up. The attempt after it
    // follows at once, unless the catch-up's own open was refused: a refused attempt, with its
    // pause.
    DosError caught_up = CatchUpFileSize(file);
    if (platform::isRefusal(kShareRetry, caught_up)) return caught_up;
    result = attemptRead(p_, file, buffer, position);
    RecordIOResult(result);
    return result;
  });
  if (!platform::ok(e)) ReportIOError(file, IoOperation::Read, platform::code(e));
}

void HostData::WriteBlock(HostFile& file, std::span<const uint8_t> data, int32_t position) {
  if (data.size() > 0xFFFF) data = data.first(0xFFFF);  // the count is 16 bits
  DosError e = RetryWhileShared([&] {
    DosError result = attemptWrite(p_, file, data, position);
    RecordIOResult(result);
    return result;
  });
  if (!platform::ok(e)) ReportIOError(file, IoOperation::Write, platform::code(e));
}

DosError HostData::CatchUpFileSize(HostFile& file) {
  int32_t size = static_cast<int32_t>(sizeOrEnd(p_, file));

  HostFile fresh_file;
  fresh_file.name = FileNameOf(file);
  DosError e = p_.files.open(fresh_file.name, open_mode_, fresh_file.handle);
  EndIfOutOfResources(e);
  RecordIOResult(e);
  if (!platform::ok(e)) return e;  // a second file whose open failed is not closed
  fresh_file.open = true;

  int32_t fresh = static_cast<int32_t>(sizeOrEnd(p_, fresh_file));
  if (fresh > size) {
    // A growth of 64 KiB or more is copied in pieces of at most 65535 bytes, each through the
    // full ReadBlock and WriteBlock. A buffer that cannot be had is the machine out of memory,
    // not a damaged file: the fatal end with 8.
    int64_t total = static_cast<int64_t>(fresh) - size;
    size_t piece = static_cast<size_t>(std::min(total, kMaxCopy));
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[piece]);
    if (!buffer) EndIfOutOfResources(DosError::kOutOfMemory);
    for (int64_t done = 0; done < total;) {
      size_t n = static_cast<size_t>(std::min<int64_t>(total - done, kMaxCopy));
      int32_t at = static_cast<int32_t>(size + done);
      ReadBlock(fresh_file, std::span<uint8_t>(buffer.get(), n), at);
      WriteBlock(file, std::span<const uint8_t>(buffer.get(), n), at);
      done += static_cast<int64_t>(n);
    }
  }

  // The copy returns only when it succeeded: the second file is closed.
  fresh_file.open = false;
  DosError closed = p_.files.close(fresh_file.handle);
  if (!platform::ok(closed)) p_.end.runError(platform::code(closed));
  return DosError::kNone;
}

std::string FileNameOf(const HostFile& file) {
  return file.name;
}

void HostData::ReportIOError(const HostFile& file, IoOperation op, uint16_t code) {
  std::string_view line;
  switch (op) {
    case IoOperation::Lock:
      line = kLockError;
      break;
    case IoOperation::Unlock:
      line = kUnlockError;
      break;
    case IoOperation::Read:
      line = kReadError;
      break;
    case IoOperation::Write:
      line = kWriteError;
      break;
  }
  writeLine(p_, platform::fillText(line, {std::to_string(code), FileNameOf(file)}));
  if (op == IoOperation::Read || op == IoOperation::Write) p_.end.halt(2);
}

void InitSharedFileIO(const std::shared_ptr<HostData>& d) {
  platform::ProgramEnd& end = d->p_.end;
  // The handler holds the session: runProgram drops it once it has run.
  end.addExitHandler([d](const platform::RunEnd&) { d->IOErrorExitHook(); });
  // Memory that runs out anywhere in the tool ends it as an open that failed for want of
  // memory does, while the session is there to report it.
  end.setOutOfMemoryEnd([session = std::weak_ptr<HostData>(d)] {
    if (std::shared_ptr<HostData> held = session.lock()) {
      held->EndIfOutOfResources(DosError::kOutOfMemory);
    }
  });
}

std::shared_ptr<HostData> StartHostSession(platform::Platform& p) {
  auto session = std::make_shared<HostData>(p);
  session->DetectMultitasker();
  InitSharedFileIO(session);
  return session;
}

void HostData::IOErrorExitHook() {
  ReportLastIOError();
}

void HostData::ReportLastIOError() {
  if (last_io_error_ == 0) return;
  writeLine(p_, platform::fillText(kIOErrorCode, {std::to_string(last_io_error_)}));
  // The advice of the code (lack of file handles, a corrupt file), then an empty line.
  std::span<const std::string_view> advice = platform::errorCodeText(last_io_error_).advice;
  for (std::string_view line : advice) writeLine(p_, line);
  if (!advice.empty()) writeLine(p_, "");
  DelayTicks(kExitDelayTicks);
}

void HostData::EndIfOutOfResources(DosError e, std::source_location where) {
  if (!platform::outOfResources(e)) return;
  RecordIOResult(e);
  p_.end.runError(platform::code(e), where);
}

}  // namespace hostdata
