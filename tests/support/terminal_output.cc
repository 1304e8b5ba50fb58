#include "tests/support/terminal_output.h"

#include <cstdint>

namespace hue_test_support {

namespace {

// The size question of the terminal layer, sent whole.
constexpr std::string_view kSizeQuestion =
    "\x1b"
    "7"
    "\x1b[999;999H\x1b[6n\x1b"
    "8";

// Row 25 blanked at the end of a program that wrote only lines at the terminal's cursor, the
// cursor saved before and restored after (sent whole).
const std::string kRow25Blank = std::string(
                                    "\x1b"
                                    "7"
                                    "\x1b[25;1H\x1b[0m") +
                                std::string(79, ' ') +
                                "\x1b"
                                "8";

// A number of decimal digits, or -1 when it is none or too long to be one.
int numberOf(std::string_view digits) {
  if (digits.empty() || digits.size() > 6) return -1;
  int n = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return -1;
    n = n * 10 + (c - '0');
  }
  return n;
}

std::string offence(std::string_view bytes, platform::Encoding encoding, int rows, int cols,
                    bool session) {
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (session && bytes.substr(i).starts_with(kSizeQuestion)) {
      i += kSizeQuestion.size() - 1;
      continue;
    }
    if (session && rows >= 25 && bytes.substr(i).starts_with(kRow25Blank)) {
      i += kRow25Blank.size() - 1;
      continue;
    }
    auto b = static_cast<uint8_t>(bytes[i]);
    if (b == 0x1B) {
      if (i + 1 >= bytes.size() || bytes[i + 1] != '[') return "ESC without [";
      size_t j = i + 2;
      std::string params;
      while (j < bytes.size() &&
             ((bytes[j] >= '0' && bytes[j] <= '9') || bytes[j] == ';' || bytes[j] == '?')) {
        params.push_back(bytes[j++]);
      }
      if (j >= bytes.size()) return "unfinished sequence";
      char f = bytes[j];
      if (params.starts_with("?")) {
        if (!(params == "?7" && (f == 'l' || f == 'h')) && !(params == "?25" && f == 'h')) {
          return "mode " + params + f;
        }
      } else if (std::string_view("HmJKCDB").find(f) == std::string_view::npos) {
        return std::string("sequence ending in ") + f;
      }
      if (std::string_view("CDB").find(f) != std::string_view::npos && !params.empty() &&
          numberOf(params) < 1) {
        return std::string("relative move ") + params + f;
      }
      if (f == 'H' && !params.empty()) {
        size_t semicolon = params.find(';');
        int row = numberOf(std::string_view(params).substr(0, semicolon));
        int col = semicolon == std::string::npos
                      ? 1
                      : numberOf(std::string_view(params).substr(semicolon + 1));
        if (row < 0 || col < 0) return "CUP " + params;
        if (row > rows) return "positioned on row " + params;
        if (col > cols) return "positioned on column " + params;
      }
      if (f == 'K' && !params.empty()) return "EL other than to the end of the line";
      i = j;
      continue;
    }
    if (b < 0x20 || b == 0x7F) {
      if (b != '\r' && b != '\n' && b != '\b' && b != '\a') {
        return "control byte " + std::to_string(b);
      }
      continue;
    }
    if (b >= 0x80 && encoding == platform::Encoding::kUtf8) {
      int extra = (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : -1;
      if (extra < 0 || i + static_cast<size_t>(extra) >= bytes.size()) return "bad UTF-8";
      for (int k = 1; k <= extra; ++k) {
        if ((static_cast<uint8_t>(bytes[i + static_cast<size_t>(k)]) & 0xC0) != 0x80) {
          return "bad UTF-8";
        }
      }
      i += static_cast<size_t>(extra);
    }
  }
  return "";
}

}  // namespace

std::string terminalOutputOffence(std::string_view bytes, platform::Encoding encoding, int rows,
                                  int cols) {
  return offence(bytes, encoding, rows, cols, false);
}

std::string terminalSessionOffence(std::string_view bytes, platform::Encoding encoding, int rows,
                                   int cols) {
  return offence(bytes, encoding, rows, cols, true);
}

}  // namespace hue_test_support
