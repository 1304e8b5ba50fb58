#include "common/hand_off.h"

#include <cstdio>

#include "platform/ascii.h"

namespace common {

namespace {

// The interpreter takes a command of at most this many characters.
constexpr int kMaxCommand = 123;
constexpr size_t kLineBuffer = 128;

bool plainShellWord(std::string_view text) {
  for (char c : text) {
    bool plain = platform::isAsciiLetterOrDigit(c);
    if (!plain && std::string_view("_./:+,=@%-").find(c) == std::string_view::npos) return false;
  }
  return true;
}

// A path that the shell would read as anything but one plain word goes in single quotes.
std::string shellWord(std::string_view path) {
  if (plainShellWord(path)) return std::string(path);
  std::string out = "'";
  for (char c : path) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  out += '\'';
  return out;
}

}  // namespace

std::optional<std::string> buildHandOffLine(const std::array<int, kItemCount>& numbers,
                                            std::string_view commandPath) {
  // No directory name holds a zero byte; such a path could not be written whole.
  if (commandPath.find('\0') != std::string_view::npos) return std::nullopt;
  std::string path = shellWord(commandPath);
  char line[kLineBuffer];
  int n = std::snprintf(line, sizeof line, "echo %d %d %d %d %d %d %d %d %d %d %d | %s", numbers[0],
                        numbers[1], numbers[2], numbers[3], numbers[4], numbers[5], numbers[6],
                        numbers[7], numbers[8], numbers[9], numbers[10], path.c_str());
  if (n < 0 || n > kMaxCommand) return std::nullopt;
  return std::string(line, static_cast<size_t>(n));
}

std::array<int, kItemCount> handOffNumbers(const UserColorRecord& record) {
  std::array<int, kItemCount> numbers{};
  for (int i = 0; i < kItemCount; ++i) numbers[i] = record.colors[i];
  return numbers;
}

std::array<int, kItemCount> handOffNumbers(const DoorConfig& config) {
  std::array<int, kItemCount> numbers{};
  for (int i = 0; i < kItemCount; ++i) numbers[i] = config.defaultColors[i];
  return numbers;
}

int handOffColors(platform::Platform& p, const std::array<int, kItemCount>& numbers,
                  std::string_view commandPath) {
  std::optional<std::string> line = buildHandOffLine(numbers, commandPath);
  if (!line) return kHandOffLineTooLong;
  return p.machine.runCommand(*line);
}

}  // namespace common
