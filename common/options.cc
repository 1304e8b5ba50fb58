#include "common/options.h"

#include "platform/ascii.h"

namespace common {

namespace {

bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

std::string normaliseUserName(std::string_view name) {
  std::string out(name);
  for (char& c : out) c = c == '_' ? ' ' : platform::asciiUpper(c);
  return out;
}

bool isOption(std::string_view word, char letter) {
  return word.size() >= 2 && word[0] == '/' && platform::asciiUpper(word[1]) == letter;
}

std::optional<size_t> findOption(const std::vector<std::string>& args, char letter) {
  for (size_t i = 1; i < args.size(); ++i) {
    if (isOption(args[i], letter)) return i;
  }
  return std::nullopt;
}

size_t optionCount(const std::vector<std::string>& args, char letter) {
  size_t count = 0;
  for (size_t i = 1; i < args.size(); ++i) count += isOption(args[i], letter) ? 1 : 0;
  return count;
}

std::string_view optionValue(const std::vector<std::string>& args, size_t index) {
  std::string_view a = args.at(index);
  return a.size() > 2 ? a.substr(2) : std::string_view();
}

bool scanDecimal16(std::string_view text, size_t& pos, int16_t& value) {
  size_t i = pos;
  while (i < text.size() && isSpace(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i >= text.size() || text[i] < '0' || text[i] > '9') return false;
  // Arithmetic modulo 2^16 gives the low 16 bits of any number of digits.
  uint16_t v = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    v = static_cast<uint16_t>(v * 10u + static_cast<uint16_t>(text[i] - '0'));
    ++i;
  }
  if (negative) v = static_cast<uint16_t>(0u - v);
  value = static_cast<int16_t>(v);
  pos = i;
  return true;
}

int16_t decimalValue16(std::string_view text) {
  size_t pos = 0;
  int16_t value = 0;
  return scanDecimal16(text, pos, value) ? value : 0;
}

}  // namespace common
