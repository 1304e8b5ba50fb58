#include "tests/support/runtime_error.h"

#include <cstdio>
#include <regex>
#include <string>

namespace hue_test_support {

namespace {

// The line of the code, SSSS:OOOO in upper-case hexadecimal digits; line_end holds no
// character a regular expression treats specially (it is a line end).
std::string linePattern(int code, std::string_view line_end) {
  char prefix[32];
  std::snprintf(prefix, sizeof prefix, "Runtime error %03d at ", code);
  return std::string(prefix) + "[0-9A-F]{4}:[0-9A-F]{4}\\." + std::string(line_end);
}

}  // namespace

bool isRuntimeErrorLine(std::string_view text, int code, std::string_view line_end) {
  return std::regex_match(std::string(text), std::regex(linePattern(code, line_end)));
}

bool endsWithRuntimeErrorLine(std::string_view text, int code, std::string_view line_end) {
  return std::regex_search(std::string(text), std::regex(linePattern(code, line_end) + "$"));
}

}  // namespace hue_test_support
