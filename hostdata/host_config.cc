// Finding, checking and opening the BBS's CONFIG.SL2, NODES.SL2 and CHAT.SL2.

#include <algorithm>
#include <array>
#include <source_location>
#include <string>

#include "hostdata/host_data.h"
#include "hostdata/output.h"

namespace hostdata {

namespace {

using platform::DosError;

constexpr const char* kConfigName = "CONFIG.SL2";
constexpr const char* kNodesName = "NODES.SL2";
constexpr const char* kChatName = "CHAT.SL2";
constexpr uint8_t kFindMask = platform::kAttrReadOnly | platform::kAttrArchive;  // 0x21

// A name with a zero byte in it (a directory text of the record holding one) names no file:
// handed on, it would be cut short at that byte and could open some other file. It is treated
// as a file that is not there.
bool nameUsable(const std::string& path) {
  return path.find('\0') == std::string::npos;
}

// The opens and the find: a failure for want of handles or memory ends the program
// (EndIfOutOfResources); any other is a file missing or refused, for the caller to judge.
DosError openShared(HostData& d, platform::Platform& p, const std::string& path, HostFile& file) {
  if (!nameUsable(path)) return DosError::kFileNotFound;
  platform::Handle h = -1;
  DosError e = p.files.open(path, d.OpenMode, h);
  EndIfOutOfResources(d, p, e);
  if (platform::ok(e)) file = HostFile{h, true, path};
  return e;
}

DosError createFile(HostData& d, platform::Platform& p, const std::string& path, HostFile& file) {
  if (!nameUsable(path)) return DosError::kPathNotFound;
  platform::Handle h = -1;
  DosError e = p.files.create(path, h);
  EndIfOutOfResources(d, p, e);
  if (platform::ok(e)) file = HostFile{h, true, path};
  return e;
}

bool findConfig(HostData& d, platform::Platform& p, const std::string& dir,
                platform::FoundFile& found) {
  std::string path = dir + kConfigName;
  if (!nameUsable(path)) return false;
  DosError e = p.files.findFirst(path, kFindMask, found);
  EndIfOutOfResources(d, p, e);
  return platform::ok(e);
}

[[noreturn]] void endWithLine(HostData& d, platform::Platform& p, std::string_view line,
                              std::source_location where = std::source_location::current()) {
  writeLine(p, line, where);
  CloseHostFiles(d, p);
  p.end.halt(1);
}

[[noreturn]] void VersionMismatch(HostData& d, platform::Platform& p) {
  endWithLine(d, p, "Version mismatch -- Please run CONFIG program");
}

// Extends a node or chat file with records of zero bytes so that records 0..last all exist. An
// incomplete last record is overwritten.
void extendWithZeroRecords(HostData& d, platform::Platform& p, HostFile& file, int record_size,
                           int16_t last) {
  int64_t size = 0;
  DosError e = p.files.size(file.handle, size);
  if (!platform::ok(e)) p.end.runError(platform::code(e));
  int64_t n = size / record_size;
  if (n > last) return;
  static constexpr std::array<uint8_t, kChatRecordSize> kZeros{};
  for (int64_t k = n; k <= last; ++k) {
    WriteBlock(d, p, file, std::span<const uint8_t>(kZeros.data(), record_size),
               static_cast<int32_t>(k * record_size));
  }
}

void closeIfOpen(platform::Platform& p, HostFile& file) {
  if (!file.open) return;
  file.open = false;
  p.files.close(file.handle);  // a failure of closing is ignored
}

}  // namespace

// ---- HostConfigRecord ------------------------------------------------------------------

int16_t HostConfigRecord::get16(size_t offset) const {
  return static_cast<int16_t>(bytes_[offset] | (bytes_[offset + 1] << 8));
}

void HostConfigRecord::set16(size_t offset, int16_t v) {
  uint16_t u = static_cast<uint16_t>(v);
  bytes_[offset] = static_cast<uint8_t>(u & 0xFF);
  bytes_[offset + 1] = static_cast<uint8_t>(u >> 8);
}

std::string HostConfigRecord::getText(size_t offset) const {
  size_t n = bytes_[offset];
  n = std::min(n, bytes_.size() - offset - 1);
  return std::string(reinterpret_cast<const char*>(bytes_.data() + offset + 1), n);
}

void HostConfigRecord::setText(size_t offset, std::string_view text) {
  size_t n = std::min({text.size(), size_t{255}, bytes_.size() - offset - 1});
  bytes_[offset] = static_cast<uint8_t>(n);
  std::copy_n(text.begin(), n, bytes_.begin() + static_cast<std::ptrdiff_t>(offset + 1));
}

uint8_t HostConfigRecord::color(int item) const {
  if (item < 0 || item >= kColorCount) return 0;
  return bytes_[kColorsOffset + static_cast<size_t>(item)];
}

void HostConfigRecord::setColor(int item, uint8_t v) {
  if (item < 0 || item >= kColorCount) return;
  bytes_[kColorsOffset + static_cast<size_t>(item)] = v;
}

// ---- The loader ------------------------------------------------------------------------

void ResetHostData(HostData& d, platform::Platform& /*p*/) {
  d.ConfigFile = HostFile{};
  d.NodesFile = HostFile{};
  d.ChatFile = HostFile{};
  d.OpenMode = platform::kOpenShared;
  d.HostDir.clear();
  d.HostConfig.clear();
}

std::string NormaliseHostDir(std::string_view dir) {
  std::string out(dir);
  if (!out.empty() && out.back() != '/') out += '/';
  return out;
}

bool OpenHostFiles(HostData& d, platform::Platform& p, uint8_t flags) {
  bool result = true;

  if (flags & OPEN_CONFIG) {
    d.HostDir = NormaliseHostDir(d.HostDir);
    platform::FoundFile found;
    bool have = findConfig(d, p, d.HostDir, found);
    if (!have && d.HostDir.empty()) {
      // Only when no directory was given: the one SLBBS names.
      std::string slbbs = p.machine.environment("SLBBS").value_or("");
      d.HostDir = NormaliseHostDir(slbbs.substr(0, std::min(slbbs.size(), kMaxHostDir)));
      have = findConfig(d, p, d.HostDir, found);
    }
    if (!have) {
      result = false;
    } else {
      if (found.size != kHostConfigSize) VersionMismatch(d, p);
      HostFile file;
      if (platform::ok(openShared(d, p, d.HostDir + kConfigName, file))) {
        d.ConfigFile = file;
      } else {
        result = false;
      }
    }
  }

  if (result) {
    ReadHostConfig(d, p);
    d.ConfigVersion = d.HostConfig.version();
    d.DelayMethod = d.HostConfig.delayMethod();
    if (d.ConfigVersion < 200) VersionMismatch(d, p);
    d.CurrentNode = d.HostConfig.currentNode();
    d.NodeCount = d.HostConfig.nodeCount();

    // Node numbers whose record offsets would not fit 16 bits are refused before either file
    // is touched: the records would land at the wrong place.
    if (flags & (OPEN_NODES | OPEN_CHAT)) {
      int limit = (flags & OPEN_CHAT) ? kMaxChatRecord : kMaxNodeRecord;
      auto outside = [limit](int16_t v) { return v < 0 || v > limit; };
      if (outside(d.NodeCount) || outside(d.CurrentNode)) {
        endWithLine(d, p, "Node count out of range -- Please run CONFIG program");
      }
    }
  }

  if (result && (flags & OPEN_NODES)) {
    std::string nodes_dir = d.HostConfig.nodesDir();
    HostFile file;
    if (!platform::ok(openShared(d, p, nodes_dir + kNodesName, file)) &&
        !platform::ok(openShared(d, p, d.HostDir + kNodesName, file))) {
      result = false;  // NODES.SL2 is never created
    } else {
      d.NodesFile = file;
      extendWithZeroRecords(d, p, d.NodesFile, kNodeRecordSize, d.NodeCount);
      ReadBlock(d, p, d.NodesFile, d.CurrentNodeRecord,
                static_cast<int32_t>(d.CurrentNode) * kNodeRecordSize);
    }
  }

  if (result && (flags & OPEN_CHAT)) {
    std::string chat_dir = d.HostConfig.chatDir();
    if (chat_dir.empty()) chat_dir = d.HostConfig.nodesDir();
    std::string path = chat_dir + kChatName;
    HostFile file;
    if (!platform::ok(openShared(d, p, path, file)) &&
        !platform::ok(createFile(d, p, path, file))) {
      result = false;
    } else {
      d.ChatFile = file;
      extendWithZeroRecords(d, p, d.ChatFile, kChatRecordSize, d.NodeCount);
    }
  }

  if (!result) CloseHostFiles(d, p);
  return result;
}

namespace {

bool refusedByOthers(DosError e) {
  return e == DosError::kAccessDenied || e == DosError::kLockViolation;
}

// One whole-record transfer of the HostConfig record at record 0, tried again while another
// program holds the region (5 or 33) as the shared record I/O does: up to 120 retries, each
// after a wait of 9 ticks. The result of the last attempt: any other failure, or a refusal
// that outlasts the retries, is for the caller to end the program with.
template <typename Attempt>
DosError transferHostConfig(HostData& d, platform::Platform& p, const Attempt& attempt) {
  if (!d.ConfigFile.open) return DosError::kFileNotOpen;
  DosError e = DosError::kNone;
  for (int retries = 0;; ++retries) {
    int64_t at = 0;
    e = p.files.seek(d.ConfigFile.handle, 0, platform::SeekFrom::kStart, at);
    if (platform::ok(e)) e = attempt();
    if (!refusedByOthers(e)) break;
    DelayTicks(d, p, kRetryDelayTicks);
    if (retries >= kMaxRetries) break;
  }
  return e;
}

}  // namespace

void ReadHostConfig(HostData& d, platform::Platform& p) {
  auto where = std::source_location::current();
  d.HostConfig.clear();
  DosError e = transferHostConfig(d, p, [&] {
    size_t got = 0;
    DosError read = p.files.read(d.ConfigFile.handle, d.HostConfig.bytes(), got);
    if (platform::ok(read) && got < static_cast<size_t>(kHostConfigSize)) {
      read = DosError::kReadPastEnd;
    }
    return read;
  });
  if (!platform::ok(e)) p.end.runError(platform::code(e), where);
  d.ConfigAsRead = d.HostConfig;
}

void WriteHostConfig(HostData& d, platform::Platform& p) {
  auto where = std::source_location::current();
  size_t put = 0;
  DosError e = transferHostConfig(d, p, [&] {
    put = 0;
    DosError written = p.files.write(d.ConfigFile.handle, d.HostConfig.bytes(), put);
    if (platform::ok(written) && put < static_cast<size_t>(kHostConfigSize)) {
      written = DosError::kShortWrite;
    }
    return written;
  });
  if (platform::ok(e)) return;
  // A write that stopped part of the way (a full disk, a file-size limit) has the part it wrote
  // put back as it was read, so that the file holds the old record whole, never half of each.
  if (put > 0 && d.ConfigAsRead) {
    int64_t at = 0;
    size_t back = 0;
    if (platform::ok(p.files.seek(d.ConfigFile.handle, 0, platform::SeekFrom::kStart, at))) {
      p.files.write(d.ConfigFile.handle, d.ConfigAsRead->bytes().first(put), back);
    }
  }
  p.end.runError(platform::code(e), where);
}

void CloseHostFiles(HostData& d, platform::Platform& p) {
  // A file already closed is not closed twice.
  closeIfOpen(p, d.ConfigFile);
  closeIfOpen(p, d.NodesFile);
  closeIfOpen(p, d.ChatFile);
}

}  // namespace hostdata
