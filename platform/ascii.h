#pragma once
// ASCII letters and digits, whatever the locale: DOS file names, the programs' options, drop
// file names and locale names are compared and upper-cased on the letters a-z and A-Z alone.
// Every other byte (a code page 437 letter among them) stays as it is.

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

constexpr char asciiUpper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

constexpr uint8_t asciiUpper(uint8_t c) {
  return static_cast<uint8_t>(asciiUpper(static_cast<char>(c)));
}

inline std::string asciiUpper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = asciiUpper(c);
  return out;
}

constexpr bool isAsciiLetterOrDigit(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

constexpr bool equalsIgnoringCase(char a, char b) {
  return asciiUpper(a) == asciiUpper(b);
}

constexpr bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return equalsIgnoringCase(x, y);
         });
}

constexpr bool containsIgnoringCase(std::string_view text, std::string_view word) {
  return std::search(text.begin(), text.end(), word.begin(), word.end(),
                     [](char x, char y) { return equalsIgnoringCase(x, y); }) != text.end();
}

}  // namespace platform
