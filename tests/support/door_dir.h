#pragma once
// A door directory of a test's own, as a BBS sets one up: copies of the programs of the build
// (a program's own path names the door's directory), HUEWARD.CFG with the given text and an
// empty HUEWARD.DAT, below a temporary directory that is removed at the end.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/temp_dir.h"
#include "tests/support/user_files.h"

namespace hue_test_support {

class DoorDir {
 public:
  // dir_length > 0: the door directory, with its trailing slash, has exactly that many
  // characters (a directory of 'd's below the temporary one); throws when TMPDIR is too long
  // for it.
  explicit DoorDir(std::string_view config_text,
                   const std::vector<std::string>& programs = {"HUEWARD"}, size_t dir_length = 0);

  // With its trailing slash.
  const std::string& dir() const { return dir_; }
  std::string path(std::string_view name) const { return dir_ + std::string(name); }
  void write(std::string_view name, std::string_view bytes, int mode = 0644) const;
  void write(std::string_view name, std::span<const uint8_t> bytes) const;
  std::string read(std::string_view name) const;
  // HUEWARD.DAT as it is now, and made empty again.
  UserFileView userFile() const;
  void resetUserFile() const;

 private:
  TempDir root_;
  std::string dir_;
};

}  // namespace hue_test_support
