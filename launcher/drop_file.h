#pragma once
// hueward-door: turning the drop file a BBS writes for a door (DOOR.SYS, DOOR32.SYS,
// DORINFOn.DEF) into the command line of the HUEWARD beside the launcher. Pure functions on
// text, and the bounded read of the file's first lines through the platform's files; starting
// the door is the launcher's run (launcher.h).

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"

namespace launcher {

enum class DropFormat { DoorSys, Door32Sys, DorInfo };

// The format named by the file's base name, in any case of letters: DOOR.SYS, DOOR32.SYS,
// DORINFO.DEF or DORINFO followed by letters or digits and .DEF (DORINFO1.DEF, dorinfo12.def).
std::optional<DropFormat> dropFormatOf(std::string_view path);

// The character set the door is started with, set through the locale.
enum class Charset { Inherit, Cp437, Utf8 };

struct LauncherOptions {
  Charset charset = Charset::Inherit;
  bool use_alias = false;           // the caller's handle instead of the real name
  bool force_ansi = false;          // start the door whatever the drop file says of the terminal
  std::optional<int> idle_minutes;  // --idle N, handed to HUEWARD as /IN
  std::string drop_path;            // the drop file, as given
  std::vector<std::string> extra;   // further words, handed to HUEWARD after the caller's options
};

struct ParsedArgs {
  enum Kind { Run, Help, Error } kind = Error;
  LauncherOptions options;
  std::string error;  // for Error: what was wrong, without the program name
};

// The largest number of minutes --idle takes: the door's numbers are 16-bit.
constexpr int kMaxIdleMinutes = 32767;

// The launcher's own arguments (without argv[0]).
ParsedArgs parseLauncherArgs(const std::vector<std::string>& args);

// The usage text, several lines, each ended by a newline.
std::string usageText();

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
  // (DOOR32.SYS line 10 emulation 0, DOOR.SYS line 20 NG or 7E, DORINFO line 10 graphics 0);
  // a value the launcher does not know counts as ANSI.
  bool ansi = true;
  // DOOR.SYS line 21, the caller's page length, when it is a whole number above 0: the door
  // is started with LINES set to it, so that it knows the caller's height.
  std::optional<int> page_length;
  // DOOR32.SYS comm type 2 (telnet): the handle of line 2, the caller's socket, which becomes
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
// DORINFO carries no node number). The minutes left go to /M and, as the time allowed for the
// visit, to /T, so the status line counts the minutes used from zero. Numbers are handed over
// in decimal, within what the door and its status line hold (see kMaxMinutes). DOOR32.SYS's comm
// type (line 1) must be 0 (local: the standard streams) or 2 (telnet: the socket of line 2); 1, a
// serial port, is refused. Lines the launcher does not use are not looked at.
//
// text is the file, or its start as readDropFile gives it: only its first kDropFileReadLimit
// bytes count, and when text is longer, a line used that does not end within them is refused
// as too long. A control character in a field handed to the door is refused; a name longer
// than the door takes is cut to its first kDoorNameChars characters.
DoorArgs doorArgsFromDropFile(DropFormat format, std::string_view text, bool use_alias);

// The locale setting for LC_ALL that the character set asks for, none for Inherit.
std::optional<std::string> localeFor(Charset charset);

}  // namespace launcher
