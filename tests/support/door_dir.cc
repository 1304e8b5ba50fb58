#include "tests/support/door_dir.h"

#include <filesystem>
#include <stdexcept>

#include "tests/support/process.h"

namespace hue_test_support {

DoorDir::DoorDir(std::string_view config_text, const std::vector<std::string>& programs,
                 size_t dir_length)
    : root_("hue-door"), dir_(root_.path() + "/") {
  if (dir_length > 0) {
    if (dir_.size() + 1 >= dir_length) throw std::runtime_error("TMPDIR is too long: " + dir_);
    dir_ += std::string(dir_length - dir_.size() - 1, 'd') + "/";
  }
  makeDoorDir(dir_, programs, config_text);
  resetUserFile();
}

void DoorDir::write(std::string_view name, std::string_view bytes, int mode) const {
  writeText(path(name), bytes);
  std::filesystem::permissions(path(name), static_cast<std::filesystem::perms>(mode));
}

void DoorDir::write(std::string_view name, std::span<const uint8_t> bytes) const {
  writeFile(path(name), bytes);
}

std::string DoorDir::read(std::string_view name) const {
  return readText(path(name));
}

UserFileView DoorDir::userFile() const {
  return readUserFile(readFile(path("HUEWARD.DAT")));
}

void DoorDir::resetUserFile() const {
  write("HUEWARD.DAT", emptyUserFile());
}

}  // namespace hue_test_support
