#pragma once
// ASCII letters and digits, whatever the locale: DOS file names, the programs' options, drop
// file names and locale names are compared and upper-cased on the letters a-z and A-Z alone.
// Every other byte (a code page 437 letter among them) stays as it is. And ASCII's control
// characters, with the caret notation that shows one where it must not act.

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

// Bytes 0 to 31 and 127.
constexpr bool isAsciiControl(char c) {
  auto byte = static_cast<unsigned char>(c);
  return byte < 0x20 || byte == 0x7F;
}

// A control character (isAsciiControl) in caret notation: ^@ for byte 0, ^A for 1 ... ^_ for
// 31, and ^? for 127.
inline void appendCaretNotation(std::string& out, char control) {
  out += '^';
  out += control == 0x7F ? '?' : static_cast<char>(control + '@');
}

// The text with each control character in caret notation and every other byte as it is: a
// value from outside as a message shows it, so that it cannot act on the sysop's screen.
inline std::string withCaretNotation(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (isAsciiControl(c)) {
      appendCaretNotation(out, c);
    } else {
      out += c;
    }
  }
  return out;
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
