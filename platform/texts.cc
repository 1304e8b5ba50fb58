#include "platform/texts.h"

namespace platform {

std::string fillText(std::string_view text, std::initializer_list<std::string_view> values) {
  std::string out;
  out.reserve(text.size());
  const std::string_view* value = values.begin();
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '{') {
      out += text[i];
      continue;
    }
    size_t close = text.find('}', i);
    if (close == std::string_view::npos) {
      out.append(text.substr(i));
      break;
    }
    if (value != values.end()) out.append(*value++);
    i = close;
  }
  return out;
}

std::string guideForm(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c != '{' && c != '}') out += c;
  }
  const char* blanks = " \t\r\n";
  size_t first = out.find_first_not_of(blanks);
  if (first == std::string::npos) return {};
  return out.substr(first, out.find_last_not_of(blanks) - first + 1);
}

}  // namespace platform
