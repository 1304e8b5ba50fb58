#include "platform/sim/sim_files.h"

#include <algorithm>
#include <limits>

#include "platform/ascii.h"

namespace platform::sim {

namespace {

std::string baseName(const std::string& key) {
  size_t slash = key.find_last_of('/');
  return slash == std::string::npos ? key : key.substr(slash + 1);
}

}  // namespace

std::string SimFiles::clean(std::string_view path) {
  std::string out;
  for (char c : path) {
    if (c == '/' && !out.empty() && out.back() == '/') continue;
    out.push_back(c);
  }
  if (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

std::string SimFiles::parentOf(const std::string& key) {
  size_t slash = key.find_last_of('/');
  if (slash == std::string::npos) return "";
  if (slash == 0) return "/";
  return key.substr(0, slash);
}

bool SimFiles::parentExists(const std::string& key) const {
  std::string parent = parentOf(key);
  if (parent.empty() || parent == "/") return true;
  auto it = nodes_.find(parent);
  return it != nodes_.end() && it->second.directory;
}

std::optional<std::string> SimFiles::resolve(std::string_view path) const {
  std::string key = clean(path);
  if (nodes_.count(key)) return key;
  std::string parent = parentOf(key);
  std::string name = baseName(key);
  for (const auto& [k, node] : nodes_) {
    if (parentOf(k) == parent && equalsIgnoringCase(baseName(k), name)) return k;
  }
  return std::nullopt;
}

std::optional<DosError> SimFiles::fault(bool& short_transfer) {
  ++calls_;
  short_transfer = false;
  for (auto it = faults_.begin(); it != faults_.end(); ++it) {
    if (it->at_call == calls_) {
      Fault f = *it;
      faults_.erase(it);
      short_transfer = f.short_transfer;
      if (f.short_transfer) return std::nullopt;
      return f.code;
    }
  }
  return std::nullopt;
}

void SimFiles::failCall(int n, DosError code, bool short_transfer) {
  faults_.push_back(Fault{calls_ + n, code, short_transfer});
}

bool SimFiles::lockedAgainst(const std::string& key, int64_t start, int64_t length,
                             bool writing) const {
  // The end of a region, kept from overflowing for a region "to the end of everything".
  auto endOf = [](int64_t from, int64_t bytes) {
    return bytes > std::numeric_limits<int64_t>::max() - from ? std::numeric_limits<int64_t>::max()
                                                              : from + bytes;
  };
  for (const auto& l : foreign_locks_) {
    if (l.key != key) continue;
    if (!writing && !l.write_lock) continue;
    if (start < endOf(l.start, l.length) && l.start < endOf(start, length)) return true;
  }
  return false;
}

DosError SimFiles::open(std::string_view path, uint8_t mode, Handle& handle) {
  bool short_transfer;
  if (auto f = fault(short_transfer)) return *f;
  auto key = resolve(path);
  if (!key) return parentExists(clean(path)) ? DosError::kFileNotFound : DosError::kPathNotFound;
  const Node& node = nodes_.at(*key);
  if (node.directory) return DosError::kAccessDenied;
  if ((mode & 0x07) != kOpenRead && node.read_only) return DosError::kAccessDenied;
  handle = next_handle_++;
  handles_[handle] = OpenFile{*key, std::string(path), 0, mode};
  return DosError::kNone;
}

DosError SimFiles::create(std::string_view path, Handle& handle) {
  bool short_transfer;
  if (auto f = fault(short_transfer)) return *f;
  std::string key = resolve(path).value_or(clean(path));
  if (!parentExists(key)) return DosError::kPathNotFound;
  auto it = nodes_.find(key);
  if (it != nodes_.end() && (it->second.directory || it->second.read_only)) {
    return DosError::kAccessDenied;
  }
  nodes_[key] = Node{};
  handle = next_handle_++;
  handles_[handle] = OpenFile{key, std::string(path), 0, kOpenReadWrite};
  return DosError::kNone;
}

DosError SimFiles::read(Handle handle, std::span<uint8_t> buffer, size_t& got) {
  got = 0;
  bool short_transfer;
  if (auto f = fault(short_transfer)) return *f;
  auto it = handles_.find(handle);
  if (it == handles_.end()) return DosError::kInvalidHandle;
  OpenFile& file = it->second;
  if ((file.mode & 0x07) == kOpenWrite) return DosError::kAccessDenied;
  if (lockedAgainst(file.key, file.position, static_cast<int64_t>(buffer.size()), false)) {
    return DosError::kLockViolation;
  }
  const std::vector<uint8_t>& data = nodes_.at(file.key).data;
  int64_t available = std::max<int64_t>(0, static_cast<int64_t>(data.size()) - file.position);
  size_t n = std::min<size_t>(buffer.size(), static_cast<size_t>(available));
  if (short_transfer) n = std::min(n, buffer.size() / 2);
  if (n > 0) std::copy_n(data.begin() + file.position, n, buffer.begin());
  file.position += static_cast<int64_t>(n);
  got = n;
  return n < buffer.size() ? DosError::kReadPastEnd : DosError::kNone;
}

DosError SimFiles::write(Handle handle, std::span<const uint8_t> data, size_t& put) {
  put = 0;
  bool short_transfer;
  if (auto f = fault(short_transfer)) return *f;
  auto it = handles_.find(handle);
  if (it == handles_.end()) return DosError::kInvalidHandle;
  OpenFile& file = it->second;
  if ((file.mode & 0x07) == kOpenRead) return DosError::kAccessDenied;
  if (lockedAgainst(file.key, file.position, static_cast<int64_t>(data.size()), true)) {
    return DosError::kLockViolation;
  }
  std::vector<uint8_t>& bytes = nodes_.at(file.key).data;
  size_t n = short_transfer ? data.size() / 2 : data.size();
  if (file_size_limit_ >= 0) {
    auto below = static_cast<size_t>(std::max<int64_t>(0, file_size_limit_ - file.position));
    n = std::min(n, below);
  }
  if (disk_space_ >= 0) {
    // What the write adds to the file (a gap before it included) must fit the room left.
    int64_t growth = std::max<int64_t>(
        0, file.position + static_cast<int64_t>(n) - static_cast<int64_t>(bytes.size()));
    int64_t room = std::max<int64_t>(0, disk_space_ - bytesUsed());
    if (growth > room) {
      auto cut = static_cast<size_t>(growth - room);
      n = cut >= n ? 0 : n - cut;
    }
  }
  if (n > 0) {
    size_t end = static_cast<size_t>(file.position) + n;
    if (bytes.size() < end) bytes.resize(end, 0);
    std::copy_n(data.begin(), n, bytes.begin() + file.position);
  }
  file.position += static_cast<int64_t>(n);
  put = n;
  return n < data.size() ? DosError::kShortWrite : DosError::kNone;
}

DosError SimFiles::appendToFile(std::string_view path, std::span<const uint8_t> data) {
  bool short_transfer;
  if (auto f = fault(short_transfer)) return *f;
  auto key = resolve(path);
  if (!key) return parentExists(clean(path)) ? DosError::kFileNotFound : DosError::kPathNotFound;
  Node& node = nodes_.at(*key);
  if (node.directory || node.read_only) return DosError::kAccessDenied;
  std::vector<uint8_t>& bytes = node.data;
  if (lockedAgainst(*key, static_cast<int64_t>(bytes.size()), static_cast<int64_t>(data.size()),
                    true)) {
    return DosError::kLockViolation;
  }
  const bool line_end_first = !bytes.empty() && bytes.back() != '\n';
  const auto added = static_cast<int64_t>(data.size() + (line_end_first ? 1 : 0));
  // Whole or not at all: what a short transfer, a full disk or the file-size limit would cut
  // is taken back, as the real machine does.
  bool fits = !short_transfer;
  if (disk_space_ >= 0) fits = fits && added <= disk_space_ - bytesUsed();
  if (file_size_limit_ >= 0) {
    fits = fits && static_cast<int64_t>(bytes.size()) + added <= file_size_limit_;
  }
  if (!fits) return DosError::kShortWrite;
  if (line_end_first) bytes.push_back('\n');
  bytes.insert(bytes.end(), data.begin(), data.end());
  return DosError::kNone;
}

DosError SimFiles::deleteFile(std::string_view path) {
  bool short_transfer;
  if (auto f = fault(short_transfer)) return *f;
  auto key = resolve(path);
  if (!key) return parentExists(clean(path)) ? DosError::kFileNotFound : DosError::kPathNotFound;
  const Node& node = nodes_.at(*key);
  if (node.directory || node.read_only) return DosError::kAccessDenied;
  nodes_.erase(*key);
  return DosError::kNone;
}

DosError SimFiles::seek(Handle handle, int64_t offset, SeekFrom from, int64_t& position) {
  bool short_transfer;
  if (auto f = fault(short_transfer)) return *f;
  auto it = handles_.find(handle);
  if (it == handles_.end()) return DosError::kInvalidHandle;
  OpenFile& file = it->second;
  int64_t base = 0;
  if (from == SeekFrom::kCurrent) base = file.position;
  if (from == SeekFrom::kEnd) base = static_cast<int64_t>(nodes_.at(file.key).data.size());
  if (base + offset < 0) return DosError::kInvalidFunction;
  file.position = base + offset;
  position = file.position;
  return DosError::kNone;
}

DosError SimFiles::close(Handle handle) {
  bool short_transfer;
  if (auto f = fault(short_transfer)) return *f;
  if (handles_.erase(handle) == 0) return DosError::kInvalidHandle;
  return DosError::kNone;
}

DosError SimFiles::findFirst(std::string_view path, uint8_t attr_mask, FoundFile& found) {
  bool short_transfer;
  if (auto f = fault(short_transfer)) return *f;
  auto key = resolve(path);
  if (!key) return DosError::kNoMoreFiles;
  const Node& node = nodes_.at(*key);
  if (node.directory && !(attr_mask & kAttrDirectory)) return DosError::kNoMoreFiles;
  found.name = baseName(*key);
  found.size = static_cast<int64_t>(node.data.size());
  found.attr = static_cast<uint8_t>(node.directory ? kAttrDirectory
                                                   : (kAttrArchive | (node.read_only ? 1 : 0)));
  return DosError::kNone;
}

std::string SimFiles::nameOf(Handle handle) const {
  auto it = handles_.find(handle);
  return it == handles_.end() ? std::string() : it->second.name;
}

DosError SimFiles::lock(Handle handle, int64_t start, int64_t length, LockType type) {
  auto it = handles_.find(handle);
  if (it == handles_.end()) return DosError::kInvalidHandle;
  if (type != LockType::kUnlock &&
      lockedAgainst(it->second.key, start, length, type == LockType::kExclusive)) {
    return DosError::kLockViolation;
  }
  const char* kind = type == LockType::kShared      ? "shared"
                     : type == LockType::kExclusive ? "exclusive"
                                                    : "unlock";
  lock_log_.push_back(std::to_string(start) + "+" + std::to_string(length) + ":" + kind);
  return DosError::kNone;
}

DosError SimFiles::truncate(Handle handle) {
  bool short_transfer;
  if (auto f = fault(short_transfer)) return *f;
  auto it = handles_.find(handle);
  if (it == handles_.end()) return DosError::kInvalidHandle;
  OpenFile& file = it->second;
  if ((file.mode & 0x07) == kOpenRead) return DosError::kAccessDenied;
  nodes_.at(file.key).data.resize(static_cast<size_t>(file.position), 0);
  return DosError::kNone;
}

int64_t SimFiles::bytesUsed() const {
  int64_t used = 0;
  for (const auto& [key, node] : nodes_) used += static_cast<int64_t>(node.data.size());
  return used;
}

void SimFiles::put(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::string key = clean(path);
  std::string parent = parentOf(key);
  if (!parent.empty() && parent != "/") mkdir(parent);
  Node& node = nodes_[key];
  node.directory = false;
  node.data = bytes;
}

void SimFiles::put(const std::string& path, const std::string& text) {
  put(path, std::vector<uint8_t>(text.begin(), text.end()));
}

std::optional<std::vector<uint8_t>> SimFiles::get(const std::string& path) const {
  auto key = resolve(path);
  if (!key || nodes_.at(*key).directory) return std::nullopt;
  return nodes_.at(*key).data;
}

std::string SimFiles::text(const std::string& path) const {
  auto bytes = get(path);
  return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

bool SimFiles::exists(const std::string& path) const {
  return resolve(path).has_value();
}

void SimFiles::mkdir(const std::string& path) {
  std::string key = clean(path);
  std::string parent = parentOf(key);
  if (!parent.empty() && parent != "/" && !nodes_.count(parent)) mkdir(parent);
  nodes_[key].directory = true;
}

void SimFiles::remove(const std::string& path) {
  if (auto key = resolve(path)) nodes_.erase(*key);
}

void SimFiles::setReadOnly(const std::string& path, bool read_only) {
  if (auto key = resolve(path)) nodes_[*key].read_only = read_only;
}

void SimFiles::foreignLock(const std::string& path, int64_t start, int64_t length,
                           bool write_lock) {
  foreign_locks_.push_back(
      ForeignLock{resolve(path).value_or(clean(path)), start, length, write_lock});
}

}  // namespace platform::sim
