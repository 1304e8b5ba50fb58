// Finding, checking and opening the BBS's CONFIG.SL2, NODES.SL2 and CHAT.SL2.

#include <algorithm>
#include <array>
#include <functional>
#include <source_location>
#include <string>
#include <string_view>

#include "hostdata/host_data.h"
#include "hostdata/host_texts.h"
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

std::string NormaliseHostDir(std::string_view dir) {
  std::string out(dir);
  if (!out.empty() && out.back() != '/') out += '/';
  return out;
}

bool HostData::OpenHostFiles(uint8_t flags) {
  bool result = true;
  if (flags & OPEN_CONFIG) result = FindAndOpenConfig();
  if (result) LoadHostConfig(flags);
  if (result && (flags & OPEN_NODES)) result = OpenNodesFile();
  if (result && (flags & OPEN_CHAT)) result = OpenChatFile();
  if (!result) CloseHostFiles();
  return result;
}

// The find and the opens: a failure for want of handles or memory ends the program
// (EndIfOutOfResources); any other is a file missing or refused, for the caller to judge.
bool HostData::FindConfig(platform::FoundFile& found) {
  std::string path = host_dir_ + kConfigName;
  if (!nameUsable(path)) return false;
  DosError e = p_.files.findFirst(path, kFindMask, found);
  EndIfOutOfResources(e);
  return platform::ok(e);
}

// An existing file opened in the open mode, or with create a new one made: true when file is
// open (it is left alone otherwise).
bool HostData::OpenFile(const std::string& path, HostFile& file, bool create) {
  if (!nameUsable(path)) return false;
  platform::Handle h = -1;
  DosError e = create ? p_.files.create(path, h) : p_.files.open(path, open_mode_, h);
  EndIfOutOfResources(e);
  if (!platform::ok(e)) return false;
  file = HostFile{h, true, path};
  return true;
}

// CONFIG.SL2 in HostDir, or when no directory was given and the current one has none, in the
// one SLBBS names; a file of any other size than the record's is the version mismatch.
bool HostData::FindAndOpenConfig() {
  host_dir_ = NormaliseHostDir(host_dir_);
  platform::FoundFile found;
  bool have = FindConfig(found);
  if (!have && host_dir_.empty()) {
    std::string slbbs = p_.machine.environment("SLBBS").value_or("");
    host_dir_ = NormaliseHostDir(slbbs.substr(0, std::min(slbbs.size(), kMaxHostDir)));
    have = FindConfig(found);
  }
  if (!have) return false;
  if (found.size != kHostConfigSize) EndWithLine(kVersionMismatch);
  return OpenFile(host_dir_ + kConfigName, config_file_);
}

// The record read, its version checked, and the copies taken from it (the delay method too).
void HostData::LoadHostConfig(uint8_t flags) {
  ReadHostConfig();
  config_version_ = host_config_.version();
  delay_method_ = host_config_.delayMethod();
  if (config_version_ < 200) EndWithLine(kVersionMismatch);
  current_node_ = host_config_.currentNode();
  node_count_ = host_config_.nodeCount();

  // Node numbers whose record offsets would not fit 16 bits are refused before either file
  // is touched: the records would land at the wrong place.
  if (flags & (OPEN_NODES | OPEN_CHAT)) {
    int limit = (flags & OPEN_CHAT) ? kMaxChatRecord : kMaxNodeRecord;
    auto outside = [limit](int16_t v) { return v < 0 || v > limit; };
    if (outside(node_count_) || outside(current_node_)) EndWithLine(kNodeCountOutOfRange);
  }
}

// NODES.SL2 from nodesDir, or else from HostDir (it is never created), extended up to the node
// count, and the current node's record read.
bool HostData::OpenNodesFile() {
  if (!OpenFile(host_config_.nodesDir() + kNodesName, nodes_file_) &&
      !OpenFile(host_dir_ + kNodesName, nodes_file_)) {
    return false;
  }
  ExtendWithZeroRecords(nodes_file_, kNodeRecordSize);
  ReadBlock(nodes_file_, current_node_record_,
            static_cast<int32_t>(current_node_) * kNodeRecordSize);
  return true;
}

// CHAT.SL2 from chatDir, or nodesDir when that is empty, opened or else created, extended up to
// the node count.
bool HostData::OpenChatFile() {
  std::string chat_dir = host_config_.chatDir();
  if (chat_dir.empty()) chat_dir = host_config_.nodesDir();
  std::string path = chat_dir + kChatName;
  if (!OpenFile(path, chat_file_) && !OpenFile(path, chat_file_, true)) return false;
  ExtendWithZeroRecords(chat_file_, kChatRecordSize);
  return true;
}

// Extends a node or chat file with records of zero bytes so that records 0..NodeCount all
// exist. An incomplete last record is overwritten.
void HostData::ExtendWithZeroRecords(HostFile& file, int record_size) {
  int64_t size = 0;
  DosError e = p_.files.size(file.handle, size);
  if (!platform::ok(e)) p_.end.runError(platform::code(e));
  int64_t n = size / record_size;
  if (n > node_count_) return;
  static constexpr std::array<uint8_t, kChatRecordSize> kZeros{};
  for (int64_t k = n; k <= node_count_; ++k) {
    WriteBlock(file, std::span<const uint8_t>(kZeros.data(), static_cast<size_t>(record_size)),
               static_cast<int32_t>(k * record_size));
  }
}

void HostData::EndWithLine(std::string_view line, std::source_location where) {
  writeLine(p_, line, where);
  CloseHostFiles();
  p_.end.halt(1);
}

// The record is tried again while another program holds the region, as the shared record I/O
// does. The result of the last attempt: any other failure, or a refusal that outlasts the
// retries, is for the caller to end the program with.
DosError HostData::TransferHostConfig(const std::function<DosError()>& transfer) {
  if (!config_file_.open) return DosError::kFileNotOpen;
  return RetryWhileShared([&] {
    int64_t at = 0;
    DosError e = p_.files.seek(config_file_.handle, 0, platform::SeekFrom::kStart, at);
    return platform::ok(e) ? transfer() : e;
  });
}

void HostData::ReadHostConfig() {
  auto where = std::source_location::current();
  host_config_.clear();
  DosError e = TransferHostConfig([&] {
    size_t got = 0;
    DosError read = p_.files.read(config_file_.handle, host_config_.bytes(), got);
    if (platform::ok(read) && got < static_cast<size_t>(kHostConfigSize)) {
      read = DosError::kReadPastEnd;
    }
    return read;
  });
  if (!platform::ok(e)) p_.end.runError(platform::code(e), where);
  config_as_read_ = host_config_;
}

void HostData::WriteHostConfig() {
  auto where = std::source_location::current();
  size_t put = 0;
  DosError e = TransferHostConfig([&] {
    put = 0;
    DosError written = p_.files.write(config_file_.handle, host_config_.bytes(), put);
    if (platform::ok(written) && put < static_cast<size_t>(kHostConfigSize)) {
      written = DosError::kShortWrite;
    }
    return written;
  });
  if (platform::ok(e)) return;
  // A write that stopped part of the way (a full disk, a file-size limit) has the part it wrote
  // put back as it was read, so that the file holds the old record whole, never half of each.
  if (put > 0 && config_as_read_) {
    int64_t at = 0;
    size_t back = 0;
    if (platform::ok(p_.files.seek(config_file_.handle, 0, platform::SeekFrom::kStart, at))) {
      p_.files.write(config_file_.handle, config_as_read_->bytes().first(put), back);
    }
  }
  p_.end.runError(platform::code(e), where);
}

void HostData::CloseHostFiles() {
  // A file already closed is not closed twice.
  closeIfOpen(p_, config_file_);
  closeIfOpen(p_, nodes_file_);
  closeIfOpen(p_, chat_file_);
}

}  // namespace hostdata
