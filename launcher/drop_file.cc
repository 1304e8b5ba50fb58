#include "launcher/drop_file.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <span>

#include "launcher/launcher_texts.h"
#include "platform/ascii.h"
#include "platform/texts.h"

namespace launcher {

namespace {

using platform::fillText;
using platform::withCaretNotation;

static_assert(kDropFileReadLimit == 65536, "the messages name the read limit");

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

// The fields of a row.
enum class Field {
  kCommType,
  kHandle,
  kName,
  kLastName,
  kAlias,
  kSecurity,
  kMinutes,
  kNode,
  kAnsi,
  kPageLength,
};

// What the reading knows of each field: its column of the row, the words messages name its line
// by (the row's own where they differ between formats), whether its text is handed to the door,
// whether every file of the format must have its line (those handed to the door and the comm
// type), whether it is a number the door is given. In the order the launcher checks them.
struct FieldColumn {
  Field field;
  int DropFormatRow::*line;
  std::string_view words;
  std::string_view DropFormatRow::*row_words;
  bool to_door;
  bool needed;
  bool number;
};
constexpr FieldColumn kFields[] = {
    {Field::kCommType, &DropFormatRow::comm_type, "the comm type", nullptr, false, true, false},
    {Field::kHandle, &DropFormatRow::handle, "the socket handle", nullptr, false, false, false},
    {Field::kName, &DropFormatRow::name, "the caller's name", nullptr, true, true, false},
    {Field::kLastName, &DropFormatRow::last_name, "the caller's last name", nullptr, true, true,
     false},
    {Field::kAlias, &DropFormatRow::alias, "the caller's handle", nullptr, true, true, false},
    {Field::kSecurity, &DropFormatRow::security, "the security level", nullptr, true, true, true},
    {Field::kMinutes, &DropFormatRow::minutes, {}, &DropFormatRow::minutes_words, true, true, true},
    {Field::kNode, &DropFormatRow::node, "the node number", nullptr, true, true, true},
    {Field::kAnsi, &DropFormatRow::ansi, {}, &DropFormatRow::ansi_words, false, false, false},
    {Field::kPageLength,
     &DropFormatRow::page_length,
     {},
     &DropFormatRow::page_length_words,
     false,
     false,
     false},
};

constexpr const FieldColumn& columnOf(Field field) {
  for (const FieldColumn& c : kFields) {
    if (c.field == field) return c;
  }
  return kFields[0];
}
// A field's line as the messages name it.
constexpr std::string_view wordsOf(const DropFormatRow& row, Field field) {
  const FieldColumn& c = columnOf(field);
  return c.row_words ? row.*c.row_words : c.words;
}
constexpr bool toDoor(Field field) {
  return columnOf(field).to_door;
}
constexpr bool needed(Field field) {
  return columnOf(field).needed;
}
constexpr bool isNumber(Field field) {
  return columnOf(field).number;
}

// A row's count of the lines it needs is the last line of the fields it needs without --alias.
constexpr bool linesNeededAgree(const DropFormatRow& row) {
  int last = 0;
  for (const FieldColumn& c : kFields) {
    if (c.needed && c.field != Field::kAlias) last = std::max(last, row.*c.line);
  }
  return last == row.lines_needed;
}
static_assert(std::all_of(std::begin(kDropFormats), std::end(kDropFormats), linesNeededAgree),
              "a drop-file format's lines_needed is not the line of its last needed field");

struct FieldAt {
  Field field;
  int line;
};

// The fields read from a file of the row, in the order of kFields: with --alias the handle in
// place of the name (and no last name), when the format has one.
std::vector<FieldAt> fieldsRead(const DropFormatRow& row, bool use_alias) {
  const bool alias = use_alias && row.alias != 0;
  std::vector<FieldAt> fields;
  for (const FieldColumn& c : kFields) {
    const Field f = c.field;
    const int line = row.*c.line;
    if (line == 0) continue;
    if (f == Field::kAlias ? !alias : alias && (f == Field::kName || f == Field::kLastName)) {
      continue;
    }
    fields.push_back({f, line});
  }
  return fields;
}

std::vector<FieldAt> byLine(std::vector<FieldAt> fields) {
  std::stable_sort(fields.begin(), fields.end(),
                   [](const FieldAt& a, const FieldAt& b) { return a.line < b.line; });
  return fields;
}

// What the launcher reads from a line of the row, with --alias or without; empty for none.
std::string_view wordsAt(const DropFormatRow& row, int line) {
  for (const FieldColumn& c : kFields) {
    if (line != 0 && row.*c.line == line) return wordsOf(row, c.field);
  }
  return {};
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

// The text of a file's lines as the reading takes them: each without its edge blanks; empty for
// a line the file does not have.
struct Reading {
  const DropFormatRow& row;
  std::vector<FieldAt> fields;  // in the order of kFields
  Lines split;

  int count() const { return static_cast<int>(split.lines.size()); }
  bool has(int line) const { return line >= 1 && line <= count(); }
  std::string text(int line) const {
    return has(line) ? std::string(trim(split.lines[static_cast<size_t>(line - 1)]))
                     : std::string();
  }
  std::string text(Field field) const { return text(lineOf(field)); }
  int lineOf(Field field) const {
    for (const FieldAt& f : fields) {
      if (f.field == field) return f.line;
    }
    return 0;
  }
  // The line the caller's name is read from: the handle's with --alias.
  int nameLine() const {
    return lineOf(Field::kAlias) ? lineOf(Field::kAlias) : lineOf(Field::kName);
  }
  std::string_view wordsFor(const FieldAt& f) const { return wordsOf(row, f.field); }
};

// The caller as far as the lines tell (also in a file that is then refused, for the log): the
// name as the door is given it, spaces as underscores and cut to the door's length, and the
// node.
void noteCaller(const Reading& r, DoorArgs& result) {
  std::string name = r.text(r.nameLine());
  std::string last = r.text(Field::kLastName);
  if (!last.empty()) name += (name.empty() ? "" : " ") + last;
  std::replace(name.begin(), name.end(), ' ', '_');
  if (name.size() > kDoorNameChars) name.resize(kDoorNameChars);
  result.caller_name = name;
  const std::string node = r.text(Field::kNode);
  if (r.lineOf(Field::kNode) != 0 && isWholeNumber(node)) {
    result.node = cappedNumber(node, kMinDoorNumber, kMaxDoorNumber);
  }
}

// A file that goes on past the read limit before its last line used, or ends before the lines
// the format needs.
std::string linesMissing(const Reading& r, bool use_alias) {
  const int count = r.count();
  if (r.split.cut && count < lastLineUsed(r.row.format, use_alias)) {
    // The line that goes on, named by what it holds when the launcher reads it.
    const std::string line = std::to_string(count + 1);
    const std::string_view words = wordsAt(r.row, count + 1);
    return words.empty() ? fillText(kUnusedLineTooLong, {line})
                         : fillText(kLineTooLong, {line, words});
  }
  for (const FieldAt& f : byLine(r.fields)) {
    if (needed(f.field) && f.line > count) {
      return fillText(kFileShort, {std::to_string(count), count == 1 ? "line" : "lines",
                                   std::to_string(f.line), r.wordsFor(f)});
    }
  }
  return {};
}

// The fields handed to the door: no control character (the door would take it as part of the
// name or number: a NUL would cut the name short, another caller's record, a line end would
// split it), a name, and whole numbers.
std::string fieldsForTheDoor(const Reading& r, const DoorArgs& result) {
  for (const FieldAt& f : byLine(r.fields)) {
    if (!toDoor(f.field)) continue;
    std::string value = r.text(f.line);
    auto bad = std::find_if(value.begin(), value.end(), platform::isAsciiControl);
    if (bad != value.end()) {
      // The character's letter of its caret notation.
      return fillText(kControlCharacter, {std::to_string(f.line), r.wordsFor(f),
                                          withCaretNotation(std::string(1, *bad)).substr(1)});
    }
  }
  if (result.caller_name.empty()) {
    const int line = r.nameLine();
    return fillText(kFieldEmpty, {std::to_string(line), wordsAt(r.row, line)});
  }
  for (const FieldAt& f : r.fields) {
    if (!isNumber(f.field)) continue;
    std::string value = r.text(f.line);
    if (!isWholeNumber(value)) {
      return fillText(kNotAWholeNumber, {std::to_string(f.line), r.wordsFor(f), value});
    }
  }
  return {};
}

// The comm type: 0 local, 1 serial, 2 telnet (the socket on the handle's line).
std::string callersLine(const Reading& r, DoorArgs& result) {
  const int type_line = r.lineOf(Field::kCommType);
  if (type_line == 0) return {};
  const std::string type = r.text(type_line);
  if (type == "1") return fillText(kSerialPort, {std::to_string(type_line)});
  if (type == "2") {
    const int handle_line = r.lineOf(Field::kHandle);
    std::string handle = r.text(handle_line);  // present: the file reaches its needed lines
    result.socket_handle = unsignedNumber(handle);
    if (!result.socket_handle) {
      return fillText(
          kNotAWholeNumber,
          {std::to_string(handle_line), wordsOf(r.row, Field::kHandle), withCaretNotation(handle)});
    }
    return {};
  }
  if (type != "0") {
    return fillText(kUnknownCommType, {std::to_string(type_line), withCaretNotation(type)});
  }
  return {};
}

// What the file says of the caller's terminal, where it has the line: the page length, and
// whether it has ANSI (only a value that says "no ANSI" keeps the door from starting).
void callersTerminal(const Reading& r, DoorArgs& result) {
  const int page_line = r.lineOf(Field::kPageLength);
  if (page_line != 0 && r.has(page_line)) {
    std::optional<int> rows = unsignedNumber(r.text(page_line));
    if (rows && *rows > 0) result.page_length = rows;
  }
  const int ansi_line = r.lineOf(Field::kAnsi);
  if (ansi_line == 0 || !r.has(ansi_line)) return;
  const std::string value = r.text(ansi_line);
  switch (r.row.ansi_rule) {
    case AnsiRule::kZeroIsNone: {
      std::optional<int> number = unsignedNumber(value);
      result.ansi = !(number && *number == 0);
      break;
    }
    case AnsiRule::kNoGraphicsIsNone: {
      std::string mode = platform::asciiUpper(value);
      result.ansi = mode != "NG" && mode != "7E";
      break;
    }
  }
}

// The minutes left as the door is given them: from the format's minutes, or its whole minutes
// of seconds.
int minutesLeft(const Reading& r) {
  const std::string value = r.text(Field::kMinutes);
  switch (r.row.time_unit) {
    case TimeUnit::kMinutes:
      break;
    case TimeUnit::kSeconds:
      return cappedNumber(value, 0, kMaxMinutes * 60) / 60;
  }
  return cappedNumber(value, 0, kMaxMinutes);
}

}  // namespace

const DropFormatRow& dropFormatRow(DropFormat format) {
  for (const DropFormatRow& row : kDropFormats) {
    if (row.format == format) return row;
  }
  return kDropFormats[0];
}

std::optional<DropFormat> dropFormatOf(std::string_view path) {
  const std::string name = platform::asciiUpper(baseName(path));
  const std::string_view n = name;
  for (const DropFormatRow& row : kDropFormats) {
    if (!row.name_middle) {
      if (n == row.name_head) return row.format;
      continue;
    }
    if (n.size() < row.name_head.size() + row.name_tail.size() || !n.starts_with(row.name_head) ||
        !n.ends_with(row.name_tail)) {
      continue;
    }
    std::string_view middle =
        n.substr(row.name_head.size(), n.size() - row.name_head.size() - row.name_tail.size());
    if (std::all_of(middle.begin(), middle.end(), platform::isAsciiLetterOrDigit)) {
      return row.format;
    }
  }
  return std::nullopt;
}

std::string dropFormatNames() {
  std::string names;
  const size_t count = std::size(kDropFormats);
  for (size_t i = 0; i < count; ++i) {
    if (i > 0) names += i + 1 == count ? " or " : ", ";
    names += kDropFormats[i].shown_name;
  }
  return names;
}

int lastLineUsed(DropFormat format, bool use_alias) {
  int last = 0;
  for (const FieldAt& f : fieldsRead(dropFormatRow(format), use_alias))
    last = std::max(last, f.line);
  return last;
}

std::string lineRead(DropFormat format, int line) {
  return std::string(wordsAt(dropFormatRow(format), line));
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

std::optional<int> unsignedNumber(std::string_view text) {
  int value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || text[0] == '-' || text[0] == '+' || ec != std::errc() ||
      end != text.data() + text.size()) {
    return std::nullopt;
  }
  return value;
}

DoorArgs doorArgsFromDropFile(DropFormat format, std::string_view text, bool use_alias) {
  const DropFormatRow& row = dropFormatRow(format);
  const Reading r{row, fieldsRead(row, use_alias), splitLines(text)};
  DoorArgs result;
  noteCaller(r, result);
  std::string error = linesMissing(r, use_alias);
  if (error.empty()) error = fieldsForTheDoor(r, result);
  if (error.empty()) error = callersLine(r, result);
  if (!error.empty()) {
    result.error = error;
    return result;
  }
  callersTerminal(r, result);

  const std::string minutes = std::to_string(minutesLeft(r));
  result.args.push_back("/U" + result.caller_name);
  result.args.push_back(
      "/A" + std::to_string(cappedNumber(r.text(Field::kSecurity), kMinLevel, kMaxLevel)));
  if (result.node) result.args.push_back("/O" + std::to_string(*result.node));
  result.args.push_back("/T" + minutes);
  result.args.push_back("/M" + minutes);
  result.ok = true;
  return result;
}

}  // namespace launcher
