#pragma once
// A directory of a test's own under the system's temporary directory (TMPDIR, else /tmp),
// removed with everything in it at the end; and whole files read and written as bytes.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace hue_test_support {

class TempDir {
 public:
  // The directory is <temp>/<prefix>-XXXXXX; throws when it cannot be made.
  explicit TempDir(std::string_view prefix = "hue-test");
  // Every directory in it gets its owner's permissions back (a test may take them away), then
  // everything is removed.
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // Without a trailing slash.
  const std::string& path() const { return path_; }
  std::string operator/(std::string_view name) const;

  // A file below the directory (its directories made as needed) with the given bytes and
  // permission bits.
  void write(std::string_view name, std::string_view bytes, int mode = 0644) const;
  void write(std::string_view name, std::span<const uint8_t> bytes, int mode = 0644) const;
  std::string read(std::string_view name) const;

 private:
  std::string path_;
};

// The whole file (empty when it cannot be read).
std::vector<uint8_t> readFile(const std::string& path);
std::string readText(const std::string& path);
// The file made anew with exactly these bytes.
void writeFile(const std::string& path, std::span<const uint8_t> bytes);
void writeText(const std::string& path, std::string_view text);

}  // namespace hue_test_support
