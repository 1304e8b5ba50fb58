#pragma once
// hueward-door: turning the drop file a BBS writes for a door (DOOR.SYS, DOOR32.SYS,
// DORINFOn.DEF, CHAIN.TXT) into the command line of the HUEWARD beside the launcher. Each
// format is one row of one table (kDropFormats): its file names, how many lines it needs and the
// line of each field the launcher uses; the reading is the same for every row. Pure functions on
// text, and the bounded read of the file's first lines through the platform's files; starting the
// door is the launcher's run (launcher.h), its own command line launcher_options.h.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"

namespace launcher {

enum class DropFormat { DoorSys, Door32Sys, DorInfo, ChainTxt };

// How a format gives the caller's time.
enum class TimeUnit { kMinutes, kSeconds };
// How a format says that the caller's terminal has no ANSI.
enum class AnsiRule {
  kZeroIsNone,        // a number: 0 for none, anything else ANSI
  kNoGraphicsIsNone,  // a word: NG (no graphics) or 7E (seven-bit text), in any case, for none
};

// One drop-file format. A line number counts from 1; 0 is a field the format does not have.
struct DropFormatRow {
  DropFormat format = DropFormat::DoorSys;
  // The file's base name, in any case of ASCII letters: name_head, then (with name_middle)
  // letters and digits only or nothing, then name_tail. shown_name is how messages name it.
  std::string_view shown_name = {};
  std::string_view name_head = {};
  bool name_middle = false;
  std::string_view name_tail = {};
  // How many lines a file of the format must have: up to its last field that the door is given
  // (or the comm type). With --alias the handle's line is needed too.
  int lines_needed = 0;
  // The fields the launcher uses.
  int name = 0;       // the caller's name as the BBS keeps it
  int last_name = 0;  // a last name, put after the name with a space
  int alias = 0;      // the caller's handle, the name with --alias
  int security = 0;   // the security level, /A
  int minutes = 0;    // the time left, /T and /M
  TimeUnit time_unit = TimeUnit::kMinutes;
  int node = 0;  // /O
  int ansi = 0;  // whether the caller's terminal has ANSI; read when the file has it
  AnsiRule ansi_rule = AnsiRule::kZeroIsNone;
  int comm_type = 0;    // 0 local, 1 serial, 2 telnet (the socket of the handle's line)
  int handle = 0;       // the caller's socket, with comm type 2
  int page_length = 0;  // the caller's rows, the door's LINES; read when the file has it
  // How the messages name the lines whose words differ between formats.
  std::string_view minutes_words = "the minutes left";
  std::string_view ansi_words = {};
  std::string_view page_length_words = {};
};

// Every format, one row each.
inline constexpr DropFormatRow kDropFormats[] = {
    {.format = DropFormat::DoorSys,
     .shown_name = "DOOR.SYS",
     .name_head = "DOOR.SYS",
     .lines_needed = 19,
     .name = 10,
     .alias = 36,
     .security = 15,
     .minutes = 19,
     .node = 4,
     .ansi = 20,
     .ansi_rule = AnsiRule::kNoGraphicsIsNone,
     .page_length = 21,
     .ansi_words = "the graphics mode",
     .page_length_words = "the page length"},
    {.format = DropFormat::Door32Sys,
     .shown_name = "DOOR32.SYS",
     .name_head = "DOOR32.SYS",
     .lines_needed = 11,
     .name = 6,
     .alias = 7,
     .security = 8,
     .minutes = 9,
     .node = 11,
     .ansi = 10,  // the emulation: 0 plain ASCII, 1 ANSI, 2 Avatar, 3 RIP, 4 MaxGfx
     .comm_type = 1,
     .handle = 2,
     .ansi_words = "the emulation"},
    {.format = DropFormat::DorInfo,
     .shown_name = "DORINFOn.DEF",
     .name_head = "DORINFO",
     .name_middle = true,
     .name_tail = ".DEF",
     .lines_needed = 12,
     .name = 7,
     .last_name = 8,
     .security = 11,
     .minutes = 12,
     .ansi = 10,  // graphics: 0 none, 1 ANSI, 2 Avatar
     .ansi_words = "the graphics mode"},
    // The drop file of WWIV and of the BBSes that write its format for their doors, as its
    // public description gives it (https://wiki.synchro.net/ref:chain.txt): 1 the user number,
    // 2 the handle, 3 the real name, 10 the screen rows, 11 the security level, 14 1 for ANSI
    // and 0 for none, 16 the time left in seconds, 22 the COM port; the caller is on the
    // standard streams.
    {.format = DropFormat::ChainTxt,
     .shown_name = "CHAIN.TXT",
     .name_head = "CHAIN.TXT",
     .lines_needed = 16,
     .name = 3,
     .alias = 2,
     .security = 11,
     .minutes = 16,
     .time_unit = TimeUnit::kSeconds,
     .ansi = 14,
     .page_length = 10,
     .minutes_words = "the seconds left",
     .ansi_words = "the ANSI setting",
     .page_length_words = "the screen rows"},
};

// The row of a format.
const DropFormatRow& dropFormatRow(DropFormat format);

// The format named by the file's base name, in any case of letters (DOOR.SYS, DOOR32.SYS,
// DORINFO1.DEF, dorinfo12.def, DORINFO.DEF, CHAIN.TXT): the first row whose names take it.
std::optional<DropFormat> dropFormatOf(std::string_view path);

// The formats' names as messages list them: "DOOR.SYS, DOOR32.SYS, DORINFOn.DEF or CHAIN.TXT".
std::string dropFormatNames();

// How much of a drop file is read at most: the lines the launcher uses must end within it.
// The formats' lines are short, so this leaves room to spare and bounds the time and memory
// a huge or endless file can cost.
constexpr size_t kDropFileReadLimit = 65536;

// The number of the last line the launcher uses of a format (with --alias or without): no
// line after it is read.
int lastLineUsed(DropFormat format, bool use_alias);

// What the launcher reads from line `line` of a format (1-based), in the words its messages
// use: "the caller's name", "the caller's handle" (with --alias), "the node number", "the comm
// type" and so on; empty for a line it never reads.
std::string lineRead(DropFormat format, int line);

// The start of the drop file read into text: up to the end of line last_line, or, when that
// line does not end so early, kDropFileReadLimit + 1 bytes (or the whole file when it is
// shorter). Returns the DOS error of an open or read that failed; the file is closed again.
platform::DosError readDropFile(platform::Files& files, std::string_view path, int last_line,
                                std::string& text);

// Digits alone, as an int: nothing for anything else (a sign among it) or a number too large
// for an int.
std::optional<int> unsignedNumber(std::string_view text);

// The caller's name as the door takes it: at most this many characters, the first ones.
constexpr size_t kDoorNameChars = 40;

// The door keeps its numbers in 16 bits, and its status line gives the minutes four columns
// and each level three: a number beyond what both hold is handed over as the nearest number
// they do, never to be wrapped by the door (99999 minutes would otherwise be 34463, and 32768 a
// negative time). 9999 minutes is more than any call lasts, and a level is only shown, so
// nothing is lost; minutes of 0 or less are 0, no time left. A node number names the caller's
// line on the status line and in HUEWARD.LOG, so it is never turned into another node's: it is
// kept within the 16 bits alone (the status line narrows the name to make room for it).
constexpr int kMaxDoorNumber = 32767;
constexpr int kMinDoorNumber = -32768;
constexpr int kMaxMinutes = 9999;
constexpr int kMaxLevel = 999;
constexpr int kMinLevel = -99;

struct DoorArgs {
  bool ok = false;
  std::vector<std::string> args;  // HUEWARD's options: /U /A /O /T /M, in that order
  std::string error;              // when not ok: the reason, naming the line concerned
  // What the drop file says of the caller's terminal: false only for a terminal without ANSI
  // (by the format's ANSI line and rule); a value the launcher does not know, or a file that
  // ends before that line, counts as ANSI.
  bool ansi = true;
  // The caller's page length, when the format has it and it is a whole number above 0: the door
  // is started with LINES set to it, so that it knows the caller's height.
  std::optional<int> page_length;
  // Comm type 2 (telnet): the handle of the handle's line, the caller's socket, which becomes
  // the door's standard input and output. Empty: the door keeps the standard streams.
  std::optional<int> socket_handle;
  // Who the caller is, also when the file is refused, as far as its lines tell (for the log):
  // the name as handed to the door (underscores for spaces, cut), empty when not known, and
  // the node as handed over.
  std::string caller_name;
  std::optional<int> node;
};

// The caller's options from the drop file's text. Fields a format does not carry are left out,
// so the door uses its default for them (no format carries the second access level /F, and
// DORINFO and CHAIN.TXT carry no node number). The time left goes to /M and, as the time allowed
// for the visit, to /T, so the status line counts the minutes used from zero; a format that
// gives seconds gives its whole minutes. Numbers are handed over in decimal, within what the door
// and its status line hold (see kMaxMinutes). A comm type must be 0 (local: the standard
// streams) or 2 (telnet: the socket of the handle's line); 1, a serial port, is refused. Lines
// the launcher does not use are not looked at.
//
// text is the file, or its start as readDropFile gives it: only its first kDropFileReadLimit
// bytes count, and when text is longer, a line used that does not end within them is refused
// as too long. A control character in a field handed to the door is refused; a name longer
// than the door takes is cut to its first kDoorNameChars characters.
DoorArgs doorArgsFromDropFile(DropFormat format, std::string_view text, bool use_alias);

}  // namespace launcher
