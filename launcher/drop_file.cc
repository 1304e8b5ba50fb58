#include "launcher/drop_file.h"

#include <algorithm>
#include <charconv>

#include "platform/ascii.h"

namespace launcher {

namespace {

std::string_view baseName(std::string_view path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string_view trim(std::string_view text) {
  const char* blanks = " \t\r\n";
  size_t first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  size_t last = text.find_last_not_of(blanks);
  return text.substr(first, last - first + 1);
}

bool isWholeNumber(std::string_view text) {
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) text.remove_prefix(1);
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Digits only, as an int; nothing for anything else or a number too large for an int.
std::optional<int> unsignedNumber(std::string_view text) {
  int value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || text[0] == '-' || text[0] == '+' || ec != std::errc() ||
      end != text.data() + text.size()) {
    return std::nullopt;
  }
  return value;
}

constexpr int kPageLengthLine = 21;  // DOOR.SYS
constexpr int kCommTypeLine = 1;     // DOOR32.SYS
constexpr int kHandleLine = 2;       // DOOR32.SYS

// Where each of the caller's fields stands in a format (1-based line numbers, 0 for absent).
struct FieldLines {
  int name;
  int second_name;  // DORINFO's last name, put after the first name with a space
  int alias;
  int security;
  int minutes;
  int node;
};

FieldLines linesOf(DropFormat format) {
  switch (format) {
    case DropFormat::DoorSys:
      return {10, 0, 36, 15, 19, 4};
    case DropFormat::Door32Sys:
      return {6, 0, 7, 8, 9, 11};
    case DropFormat::DorInfo:
      return {7, 8, 0, 11, 12, 0};
  }
  return {};
}

std::string what(DropFormat format, int line, const FieldLines& f) {
  if (format == DropFormat::Door32Sys && line == kCommTypeLine) return "the comm type";
  if (line == f.name) return "the caller's name";
  if (line == f.second_name) return "the caller's last name";
  if (line == f.alias) return "the caller's handle";
  if (line == f.security) return "the security level";
  if (line == f.minutes) return "the minutes left";
  if (line == f.node) return "the node number";
  return "a field";
}

}  // namespace

std::optional<DropFormat> dropFormatOf(std::string_view path) {
  std::string name = platform::asciiUpper(baseName(path));
  if (name == "DOOR.SYS") return DropFormat::DoorSys;
  if (name == "DOOR32.SYS") return DropFormat::Door32Sys;
  const std::string_view head = "DORINFO", tail = ".DEF";
  std::string_view n = name;
  if (n.size() >= head.size() + tail.size() && n.starts_with(head) && n.ends_with(tail)) {
    std::string_view middle = n.substr(head.size(), n.size() - head.size() - tail.size());
    if (std::all_of(middle.begin(), middle.end(), platform::isAsciiLetterOrDigit)) {
      return DropFormat::DorInfo;
    }
  }
  return std::nullopt;
}

std::string usageText() {
  return "Usage: hueward-door [--cp437 | --utf8] [--alias] DROPFILE [HUEWARD-OPTION ...]\n"
         "Starts the HUEWARD beside this program for the caller named in DROPFILE\n"
         "(DOOR.SYS, DOOR32.SYS or DORINFOn.DEF), on this program's standard input and\n"
         "output, or on the socket that DOOR32.SYS names with comm type 2.\n"
         "  --cp437   the door sends code page 437 (LC_ALL=C)\n"
         "  --utf8    the door sends UTF-8 (LC_ALL=C.UTF-8)\n"
         "  --alias   use the caller's handle (DOOR.SYS line 36, DOOR32.SYS line 7)\n";
}

ParsedArgs parseLauncherArgs(const std::vector<std::string>& args) {
  ParsedArgs parsed;
  size_t i = 0;
  for (; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--help" || a == "-h") {
      parsed.kind = ParsedArgs::Help;
      return parsed;
    } else if (a == "--cp437") {
      parsed.options.charset = Charset::Cp437;
    } else if (a == "--utf8") {
      parsed.options.charset = Charset::Utf8;
    } else if (a == "--alias") {
      parsed.options.use_alias = true;
    } else if (a == "--") {
      ++i;
      break;
    } else if (a.starts_with("--")) {
      parsed.error = "unknown option " + a;
      return parsed;
    } else {
      break;
    }
  }
  if (i >= args.size()) {
    parsed.error = "no drop file given";
    return parsed;
  }
  parsed.options.drop_path = args[i];
  parsed.options.extra.assign(args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
  parsed.kind = ParsedArgs::Run;
  return parsed;
}

std::vector<std::string> splitLines(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.emplace_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return lines;
}

DoorArgs doorArgsFromDropFile(DropFormat format, std::string_view text, bool use_alias) {
  DoorArgs result;
  const FieldLines f = linesOf(format);
  const int name_line = (use_alias && f.alias != 0) ? f.alias : f.name;
  std::vector<int> needed = {name_line, f.security, f.minutes};
  if (name_line == f.name && f.second_name != 0) needed.push_back(f.second_name);
  if (f.node != 0) needed.push_back(f.node);
  if (format == DropFormat::Door32Sys) needed.push_back(kCommTypeLine);
  std::sort(needed.begin(), needed.end());

  const std::vector<std::string> lines = splitLines(text);
  const int count = static_cast<int>(lines.size());
  for (int line : needed) {
    if (line > count) {
      result.error = "the file is short: it has " + std::to_string(count) + " line" +
                     (count == 1 ? "" : "s") + ", and line " + std::to_string(line) + " (" +
                     what(format, line, f) + ") is missing";
      return result;
    }
  }
  auto field = [&](int line) { return std::string(trim(lines[static_cast<size_t>(line - 1)])); };

  std::string name = field(name_line);
  if (name_line == f.name && f.second_name != 0) {
    std::string last = field(f.second_name);
    if (!last.empty()) name += (name.empty() ? "" : " ") + last;
  }
  if (name.empty()) {
    result.error =
        "line " + std::to_string(name_line) + " (" + what(format, name_line, f) + ") is empty";
    return result;
  }
  std::replace(name.begin(), name.end(), ' ', '_');

  std::vector<int> numbers = {f.security, f.minutes};
  if (f.node != 0) numbers.push_back(f.node);
  for (int line : numbers) {
    std::string value = field(line);
    if (!isWholeNumber(value)) {
      result.error = "line " + std::to_string(line) + " (" + what(format, line, f) +
                     ") is not a whole number: \"" + value + "\"";
      return result;
    }
  }

  if (format == DropFormat::Door32Sys) {
    // The comm type: 0 local, 1 serial, 2 telnet (the socket handle on line 2).
    std::string type = field(kCommTypeLine);
    if (type == "1") {
      result.error =
          "line 1 (the comm type) is 1, a serial port, which hueward-door cannot take over; set "
          "the door up with the caller on standard input and output (comm type 0) or on a "
          "socket (comm type 2)";
      return result;
    }
    if (type == "2") {
      std::string handle = field(kHandleLine);  // present: the file reaches line 11
      result.socket_handle = unsignedNumber(handle);
      if (!result.socket_handle) {
        result.error = "line 2 (the socket handle) is not a whole number: \"" + handle + "\"";
        return result;
      }
    } else if (type != "0") {
      result.error =
          "line 1 (the comm type) is \"" + type + "\", not 0 (local), 1 (serial) or 2 (telnet)";
      return result;
    }
  }
  if (format == DropFormat::DoorSys && count >= kPageLengthLine) {
    std::optional<int> lines_per_page = unsignedNumber(field(kPageLengthLine));
    if (lines_per_page && *lines_per_page > 0) result.page_length = lines_per_page;
  }

  result.args.push_back("/U" + name);
  result.args.push_back("/A" + field(f.security));
  if (f.node != 0) result.args.push_back("/O" + field(f.node));
  result.args.push_back("/T" + field(f.minutes));
  result.args.push_back("/M" + field(f.minutes));
  result.ok = true;
  return result;
}

std::optional<std::string> localeFor(Charset charset) {
  switch (charset) {
    case Charset::Cp437:
      return "C";
    case Charset::Utf8:
      return "C.UTF-8";
    case Charset::Inherit:
      break;
  }
  return std::nullopt;
}

}  // namespace launcher
