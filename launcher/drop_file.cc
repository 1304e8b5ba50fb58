#include "launcher/drop_file.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <span>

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

// A whole number (an optional sign, then digits: isWholeNumber) brought within low to high: a
// number beyond them, of any length, is the bound it passes.
int cappedNumber(std::string_view text, int low, int high) {
  bool negative = !text.empty() && text[0] == '-';
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) text.remove_prefix(1);
  int64_t value = 0;
  for (char c : text) {
    value = std::min<int64_t>(value * 10 + (c - '0'), int64_t{1} << 40);
  }
  if (negative) value = -value;
  return static_cast<int>(std::clamp<int64_t>(value, low, high));
}

constexpr int kPageLengthLine = 21;       // DOOR.SYS
constexpr int kGraphicsLine = 20;         // DOOR.SYS: GR (ANSI), NG (none), 7E (seven-bit text)
constexpr int kCommTypeLine = 1;          // DOOR32.SYS
constexpr int kHandleLine = 2;            // DOOR32.SYS
constexpr int kEmulationLine = 10;        // DOOR32.SYS: 0 plain ASCII, 1 ANSI, ...
constexpr int kDorInfoGraphicsLine = 10;  // DORINFO: 0 none, 1 ANSI, ...

// A value from the file or the command line as a message shows it: control characters in caret
// notation (^@ for NUL, ^? for DEL), so that a damaged file cannot write them to the sysop's
// screen.
using platform::withCaretNotation;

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
  if (format == DropFormat::Door32Sys && line == kHandleLine) return "the socket handle";
  if (format == DropFormat::Door32Sys && line == kEmulationLine) return "the emulation";
  if (format == DropFormat::DoorSys && line == kGraphicsLine) return "the graphics mode";
  if (format == DropFormat::DoorSys && line == kPageLengthLine) return "the page length";
  if (format == DropFormat::DorInfo && line == kDorInfoGraphicsLine) return "the graphics mode";
  if (line == f.name) return "the caller's name";
  if (line == f.second_name) return "the caller's last name";
  if (line == f.alias) return "the caller's handle";
  if (line == f.security) return "the security level";
  if (line == f.minutes) return "the minutes left";
  if (line == f.node) return "the node number";
  return "a field";
}

// "line N (what it holds)", or "line N" for a line the launcher only passes over.
std::string lineNamed(DropFormat format, int line, const FieldLines& f) {
  std::string named = "line " + std::to_string(line);
  std::string field = what(format, line, f);
  return field == "a field" ? named : named + " (" + field + ")";
}

// The lines of the text that count: every line ended within the first kDropFileReadLimit
// bytes, and, when the text is no longer than that, a last line without an end. LF or CR LF
// ends a line.
struct Lines {
  std::vector<std::string_view> lines;
  bool cut = false;  // the text goes on past the limit: the lines after these are not known
};

Lines splitLines(std::string_view text) {
  Lines result;
  result.cut = text.size() > kDropFileReadLimit;
  std::string_view rest = text.substr(0, kDropFileReadLimit);
  while (!rest.empty()) {
    size_t nl = rest.find('\n');
    if (nl == std::string_view::npos && result.cut) break;  // a line that goes on past the limit
    std::string_view line = rest.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    result.lines.push_back(line);
    if (nl == std::string_view::npos) break;
    rest.remove_prefix(nl + 1);
  }
  return result;
}

// Line number line of the text without its blanks; empty for a line the file does not have.
std::string fieldOf(const std::vector<std::string_view>& lines, int line) {
  if (line < 1 || line > static_cast<int>(lines.size())) return std::string();
  return std::string(trim(lines[static_cast<size_t>(line - 1)]));
}

// The caller as far as the lines tell (also in a file that is then refused, for the log): the
// name as the door is given it, spaces as underscores and cut to the door's length, and the
// node.
void noteCaller(const FieldLines& f, int name_line, const std::vector<std::string_view>& lines,
                DoorArgs& result) {
  std::string name = fieldOf(lines, name_line);
  if (name_line == f.name && f.second_name != 0) {
    std::string last = fieldOf(lines, f.second_name);
    if (!last.empty()) name += (name.empty() ? "" : " ") + last;
  }
  std::replace(name.begin(), name.end(), ' ', '_');
  if (name.size() > kDoorNameChars) name.resize(kDoorNameChars);
  result.caller_name = name;
  const std::string node = fieldOf(lines, f.node);
  if (f.node != 0 && isWholeNumber(node)) {
    result.node = cappedNumber(node, kMinDoorNumber, kMaxDoorNumber);
  }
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
  return "Usage: hueward-door [--cp437 | --utf8] [--alias] [--ansi] [--idle N]\n"
         "                    DROPFILE [HUEWARD-OPTION ...]\n"
         "Starts the HUEWARD beside this program for the caller named in DROPFILE\n"
         "(DOOR.SYS, DOOR32.SYS or DORINFOn.DEF), on this program's standard input and\n"
         "output, or on the socket that DOOR32.SYS names with comm type 2.\n"
         "  --cp437   the door sends code page 437 (LC_ALL=C)\n"
         "  --utf8    the door sends UTF-8 (LC_ALL=C.UTF-8)\n"
         "  --alias   use the caller's handle (DOOR.SYS line 36, DOOR32.SYS line 7)\n"
         "  --ansi    start the door even when the drop file says the caller has no ANSI\n"
         "  --idle N  the door ends after N minutes without a key (default 5, 0: never)\n";
}

int lastLineUsed(DropFormat format, bool use_alias) {
  switch (format) {
    case DropFormat::DoorSys:
      return use_alias ? 36 : kPageLengthLine;
    case DropFormat::Door32Sys:
      return 11;  // the node number
    case DropFormat::DorInfo:
      return 12;  // the minutes left
  }
  return 0;
}

std::string lineRead(DropFormat format, int line) {
  std::string field = what(format, line, linesOf(format));
  return field == "a field" ? std::string() : field;
}

platform::DosError readDropFile(platform::Files& files, std::string_view path, int last_line,
                                std::string& text) {
  using platform::DosError;
  text.clear();
  platform::Handle handle;
  DosError opened = files.open(path, platform::kOpenRead, handle);
  if (!platform::ok(opened)) return opened;
  DosError result = DosError::kNone;
  std::array<uint8_t, 4096> block;
  int line_ends = 0;
  while (line_ends < last_line && text.size() <= kDropFileReadLimit) {
    size_t want = std::min(block.size(), kDropFileReadLimit + 1 - text.size());
    size_t got = 0;
    DosError read = files.read(handle, std::span<uint8_t>(block.data(), want), got);
    if (!platform::ok(read) && read != DosError::kReadPastEnd) {
      result = read;
      break;
    }
    text.append(reinterpret_cast<const char*>(block.data()), got);
    line_ends += static_cast<int>(std::count(block.begin(), block.begin() + got, '\n'));
    if (got < want) break;  // the end of the file
  }
  DosError closed = files.close(handle);
  if (platform::ok(result) && !platform::ok(closed)) result = closed;
  if (!platform::ok(result)) text.clear();
  return result;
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
    } else if (a == "--ansi") {
      parsed.options.force_ansi = true;
    } else if (a == "--idle") {
      if (i + 1 >= args.size()) {
        parsed.error = "--idle needs a number of minutes";
        return parsed;
      }
      std::optional<int> minutes = unsignedNumber(args[++i]);
      if (!minutes || *minutes > kMaxIdleMinutes) {
        parsed.error = "--idle takes a whole number of minutes from 0 to " +
                       std::to_string(kMaxIdleMinutes) + ", not \"" + withCaretNotation(args[i]) +
                       "\"";
        return parsed;
      }
      parsed.options.idle_minutes = minutes;
    } else if (a == "--") {
      ++i;
      break;
    } else if (a.starts_with("--")) {
      parsed.error = "unknown option " + withCaretNotation(a);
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

DoorArgs doorArgsFromDropFile(DropFormat format, std::string_view text, bool use_alias) {
  DoorArgs result;
  const FieldLines f = linesOf(format);
  const int name_line = (use_alias && f.alias != 0) ? f.alias : f.name;
  // The lines whose text is handed to the door.
  std::vector<int> passed = {name_line, f.security, f.minutes};
  if (name_line == f.name && f.second_name != 0) passed.push_back(f.second_name);
  if (f.node != 0) passed.push_back(f.node);
  std::sort(passed.begin(), passed.end());
  std::vector<int> needed = passed;
  if (format == DropFormat::Door32Sys) needed.push_back(kCommTypeLine);
  std::sort(needed.begin(), needed.end());

  const Lines split = splitLines(text);
  const std::vector<std::string_view>& lines = split.lines;
  const int count = static_cast<int>(lines.size());
  auto field = [&](int line) { return fieldOf(lines, line); };
  noteCaller(f, name_line, lines, result);
  if (split.cut && count < lastLineUsed(format, use_alias)) {
    result.error = "the file is too long: " + lineNamed(format, count + 1, f) +
                   " does not end within its first " + std::to_string(kDropFileReadLimit) +
                   " bytes";
    return result;
  }
  for (int line : needed) {
    if (line > count) {
      result.error = "the file is short: it has " + std::to_string(count) + " line" +
                     (count == 1 ? "" : "s") + ", and line " + std::to_string(line) + " (" +
                     what(format, line, f) + ") is missing";
      return result;
    }
  }

  // The door would take a control character as part of the name or number: a NUL would cut
  // the name short (another caller's record), a line end would split it.
  for (int line : passed) {
    std::string value = field(line);
    auto bad = std::find_if(value.begin(), value.end(), platform::isAsciiControl);
    if (bad != value.end()) {
      result.error = "line " + std::to_string(line) + " (" + what(format, line, f) +
                     ") holds a control character (" + withCaretNotation(std::string(1, *bad)) +
                     ")";
      return result;
    }
  }

  const std::string& name = result.caller_name;
  if (name.empty()) {
    result.error =
        "line " + std::to_string(name_line) + " (" + what(format, name_line, f) + ") is empty";
    return result;
  }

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
        result.error = "line 2 (the socket handle) is not a whole number: \"" +
                       withCaretNotation(handle) + "\"";
        return result;
      }
    } else if (type != "0") {
      result.error = "line 1 (the comm type) is \"" + withCaretNotation(type) +
                     "\", not 0 (local), 1 (serial) or 2 (telnet)";
      return result;
    }
  }
  if (format == DropFormat::DoorSys && count >= kPageLengthLine) {
    std::optional<int> lines_per_page = unsignedNumber(field(kPageLengthLine));
    if (lines_per_page && *lines_per_page > 0) result.page_length = lines_per_page;
  }

  // The caller's terminal: only a value that says "no ANSI" keeps the door from starting.
  switch (format) {
    case DropFormat::Door32Sys:
    case DropFormat::DorInfo: {
      int line = format == DropFormat::Door32Sys ? kEmulationLine : kDorInfoGraphicsLine;
      std::optional<int> value = unsignedNumber(field(line));
      result.ansi = !(value && *value == 0);
      break;
    }
    case DropFormat::DoorSys:
      if (count >= kGraphicsLine) {
        std::string mode = platform::asciiUpper(field(kGraphicsLine));
        result.ansi = mode != "NG" && mode != "7E";
      }
      break;
  }

  const std::string minutes = std::to_string(cappedNumber(field(f.minutes), 0, kMaxMinutes));
  result.args.push_back("/U" + name);
  result.args.push_back("/A" +
                        std::to_string(cappedNumber(field(f.security), kMinLevel, kMaxLevel)));
  if (result.node) result.args.push_back("/O" + std::to_string(*result.node));
  result.args.push_back("/T" + minutes);
  result.args.push_back("/M" + minutes);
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
