#pragma once
// Files that pass every call on to other files: the base of a test's view of the files that
// counts, records or changes only the calls it overrides.

#include "platform/files.h"

namespace platform::sim {

class ForwardingFiles : public Files {
 public:
  explicit ForwardingFiles(Files& inner) : inner_(inner) {}

  DosError open(std::string_view path, uint8_t mode, Handle& handle) override {
    return inner_.open(path, mode, handle);
  }
  DosError create(std::string_view path, Handle& handle) override {
    return inner_.create(path, handle);
  }
  DosError read(Handle handle, std::span<uint8_t> buffer, size_t& got) override {
    return inner_.read(handle, buffer, got);
  }
  DosError write(Handle handle, std::span<const uint8_t> data, size_t& put) override {
    return inner_.write(handle, data, put);
  }
  DosError seek(Handle handle, int64_t offset, SeekFrom from, int64_t& position) override {
    return inner_.seek(handle, offset, from, position);
  }
  DosError close(Handle handle) override { return inner_.close(handle); }
  DosError findFirst(std::string_view path, uint8_t attr_mask, FoundFile& found) override {
    return inner_.findFirst(path, attr_mask, found);
  }
  std::string nameOf(Handle handle) const override { return inner_.nameOf(handle); }
  DosError lock(Handle handle, int64_t start, int64_t length, LockType type) override {
    return inner_.lock(handle, start, length, type);
  }
  DosError truncate(Handle handle) override { return inner_.truncate(handle); }
  DosError appendToFile(std::string_view path, std::span<const uint8_t> data) override {
    return inner_.appendToFile(path, data);
  }
  DosError deleteFile(std::string_view path) override { return inner_.deleteFile(path); }

 protected:
  Files& inner() const { return inner_; }

 private:
  Files& inner_;
};

}  // namespace platform::sim
