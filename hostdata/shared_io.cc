// Record I/O on files that other nodes hold open at the same time: waits and retries while a
// region is refused, catches up a file another program has lengthened, and reports and ends
// the program when it has to give up.

#include <algorithm>
#include <memory>
#include <new>
#include <source_location>
#include <string>

#include "hostdata/host_data.h"
#include "hostdata/output.h"
#include "platform/error_codes.h"

namespace hostdata {

namespace {

using platform::DosError;

bool refused(uint16_t error) {
  return error == platform::code(DosError::kAccessDenied) ||
         error == platform::code(DosError::kLockViolation);
}

// One attempt: position, then transfer. The result is the code of the first step that failed.
uint16_t attemptRead(platform::Platform& p, const HostFile& file, std::span<uint8_t> buffer,
                     int32_t position) {
  if (!file.open) return platform::code(DosError::kFileNotOpen);
  int64_t at = 0;
  DosError e = p.files.seek(file.handle, position, platform::SeekFrom::kStart, at);
  if (!platform::ok(e)) return platform::code(e);
  size_t got = 0;
  e = p.files.read(file.handle, buffer, got);
  if (platform::ok(e) && got < buffer.size()) e = DosError::kReadPastEnd;
  return platform::code(e);
}

uint16_t attemptWrite(platform::Platform& p, const HostFile& file, std::span<const uint8_t> data,
                      int32_t position) {
  if (!file.open) return platform::code(DosError::kFileNotOpen);
  int64_t at = 0;
  DosError e = p.files.seek(file.handle, position, platform::SeekFrom::kStart, at);
  if (!platform::ok(e)) return platform::code(e);
  size_t put = 0;
  e = p.files.write(file.handle, data, put);
  if (platform::ok(e) && put < data.size()) e = DosError::kShortWrite;
  return platform::code(e);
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

void ReadBlock(HostData& d, platform::Platform& p, HostFile& file, std::span<uint8_t> buffer,
               int32_t position) {
  if (buffer.size() > 0xFFFF) buffer = buffer.first(0xFFFF);  // the count is 16 bits
  d.LastIOError = 0;
  int retries = 0;
  bool first = true;
  for (;;) {
    bool again = false;
    d.LastIOError = attemptRead(p, file, buffer, position);
    if (d.LastIOError == platform::code(DosError::kReadPastEnd) && first) {
      CatchUpFileSize(d, p, file);
      again = true;
    }
    if (refused(d.LastIOError)) {
      DelayTicks(d, p, kRetryDelayTicks);
      ++retries;
    }
    first = false;
    if (again) continue;
    if (refused(d.LastIOError) && retries <= kMaxRetries) continue;
    break;
  }
  if (d.LastIOError != 0) ReportIOError(d, p, file, IoOperation::Read, d.LastIOError);
}

void WriteBlock(HostData& d, platform::Platform& p, HostFile& file, std::span<const uint8_t> data,
                int32_t position) {
  if (data.size() > 0xFFFF) data = data.first(0xFFFF);  // the count is 16 bits
  d.LastIOError = 0;
  int retries = 0;
  for (;;) {
    d.LastIOError = attemptWrite(p, file, data, position);
    if (refused(d.LastIOError)) {
      DelayTicks(d, p, kRetryDelayTicks);
      ++retries;
      if (retries <= kMaxRetries) continue;
    }
    break;
  }
  if (d.LastIOError != 0) ReportIOError(d, p, file, IoOperation::Write, d.LastIOError);
}

void CatchUpFileSize(HostData& d, platform::Platform& p, HostFile& file) {
  int32_t size = static_cast<int32_t>(sizeOrEnd(p, file));

  HostFile fresh_file;
  fresh_file.name = FileNameOf(file);
  DosError e = p.files.open(fresh_file.name, d.OpenMode, fresh_file.handle);
  EndIfOutOfResources(d, p, e);
  d.LastIOError = platform::code(e);
  if (!platform::ok(e)) return;  // a second file whose open failed is not closed
  fresh_file.open = true;

  int32_t fresh = static_cast<int32_t>(sizeOrEnd(p, fresh_file));
  if (fresh > size) {
    // A growth of 64 KiB or more is copied in pieces of at most 65535 bytes, each through the
    // full ReadBlock and WriteBlock. A buffer that cannot be had is the machine out of memory,
    // not a damaged file: the fatal end with 8.
    int64_t total = static_cast<int64_t>(fresh) - size;
    size_t piece = static_cast<size_t>(std::min(total, kMaxCopy));
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[piece]);
    if (!buffer) EndIfOutOfResources(d, p, DosError::kOutOfMemory);
    for (int64_t done = 0; done < total;) {
      size_t n = static_cast<size_t>(std::min<int64_t>(total - done, kMaxCopy));
      int32_t at = static_cast<int32_t>(size + done);
      ReadBlock(d, p, fresh_file, std::span<uint8_t>(buffer.get(), n), at);
      WriteBlock(d, p, file, std::span<const uint8_t>(buffer.get(), n), at);
      done += static_cast<int64_t>(n);
    }
  }

  if (d.LastIOError == 0) {
    fresh_file.open = false;
    DosError closed = p.files.close(fresh_file.handle);
    if (!platform::ok(closed)) p.end.runError(platform::code(closed));
  }
}

std::string FileNameOf(const HostFile& file) {
  return file.name;
}

void ReportIOError(HostData& /*d*/, platform::Platform& p, const HostFile& file, IoOperation op,
                   uint16_t code) {
  const char* word = "";
  switch (op) {
    case IoOperation::Lock:
      word = "LOCK";
      break;
    case IoOperation::Unlock:
      word = "UNLOCK";
      break;
    case IoOperation::Read:
      word = "READ";
      break;
    case IoOperation::Write:
      word = "WRITE";
      break;
  }
  writeLine(p,
            std::string(word) + " Error " + std::to_string(code) + " on file " + FileNameOf(file));
  if (op == IoOperation::Read || op == IoOperation::Write) p.end.halt(2);
}

void InitSharedFileIO(const std::shared_ptr<HostData>& d, platform::Platform& p) {
  d->LastIOError = 0;
  d->SavedExitProc = std::move(p.end.exitProc);
  // The handler holds the session: runProgram drops it once it has run.
  p.end.exitProc = [d, &p] { IOErrorExitHook(*d, p); };
  // Memory that runs out anywhere in the tool ends it as an open that failed for want of
  // memory does, while the session is there to report it.
  p.end.outOfMemory = [session = std::weak_ptr<HostData>(d), &p] {
    if (std::shared_ptr<HostData> held = session.lock()) {
      EndIfOutOfResources(*held, p, DosError::kOutOfMemory);
    }
  };
}

std::shared_ptr<HostData> StartHostSession(platform::Platform& p) {
  auto session = std::make_shared<HostData>();
  DetectMultitasker(*session, p);
  ResetHostData(*session, p);
  InitSharedFileIO(session, p);
  return session;
}

void IOErrorExitHook(HostData& d, platform::Platform& p) {
  // The handler this one replaced runs after it.
  p.end.exitProc = std::move(d.SavedExitProc);
  d.SavedExitProc = nullptr;

  if (d.LastIOError == 0) return;
  writeLine(p, "I/O Error Code = " + std::to_string(d.LastIOError));
  // The advice of the code (lack of file handles, a corrupt file), then an empty line.
  std::span<const std::string_view> advice = platform::errorCodeText(d.LastIOError).advice;
  for (std::string_view line : advice) writeLine(p, line);
  if (!advice.empty()) writeLine(p, "");
  DelayTicks(d, p, kExitDelayTicks);
}

void EndIfOutOfResources(HostData& d, platform::Platform& p, DosError e,
                         std::source_location where) {
  if (!platform::outOfResources(e)) return;
  d.LastIOError = platform::code(e);
  p.end.runError(platform::code(e), where);
}

}  // namespace hostdata
