#pragma once
// hueward-door: turning the drop file a BBS writes for a door (DOOR.SYS, DOOR32.SYS,
// DORINFOn.DEF) into the command line of the HUEWARD beside the launcher. Pure functions on
// text; reading the file and starting the door are left to main.cc.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace launcher {

enum class DropFormat { DoorSys, Door32Sys, DorInfo };

// The format named by the file's base name, in any case of letters: DOOR.SYS, DOOR32.SYS,
// DORINFO.DEF or DORINFO followed by letters or digits and .DEF (DORINFO1.DEF, dorinfo12.def).
std::optional<DropFormat> dropFormatOf(std::string_view path);

// The character set the door is started with, set through the locale.
enum class Charset { Inherit, Cp437, Utf8 };

struct LauncherOptions {
  Charset charset = Charset::Inherit;
  bool use_alias = false;          // the caller's handle instead of the real name
  std::string drop_path;           // the drop file, as given
  std::vector<std::string> extra;  // further words, handed to HUEWARD after the caller's options
};

struct ParsedArgs {
  enum Kind { Run, Help, Error } kind = Error;
  LauncherOptions options;
  std::string error;  // for Error: what was wrong, without the program name
};

// The launcher's own arguments (without argv[0]).
ParsedArgs parseLauncherArgs(const std::vector<std::string>& args);

// The usage text, several lines, each ended by a newline.
std::string usageText();

// The text split into lines: LF or CR LF ends a line, a final line without an end counts.
std::vector<std::string> splitLines(std::string_view text);

struct DoorArgs {
  bool ok = false;
  std::vector<std::string> args;  // HUEWARD's options: /U /A /O /T /M, in that order
  std::string error;              // when not ok: the reason, naming the line concerned
  // DOOR.SYS line 21, the caller's page length, when it is a whole number above 0: the door
  // is started with LINES set to it, so that it knows the caller's height.
  std::optional<int> page_length;
  // DOOR32.SYS comm type 2 (telnet): the handle of line 2, the caller's socket, which becomes
  // the door's standard input and output. Empty: the door keeps the standard streams.
  std::optional<int> socket_handle;
};

// The caller's options from the drop file's text. Fields a format does not carry are left out,
// so the door uses its default for them (no format carries the second access level /F, and
// DORINFO carries no node number). The minutes left go to /M and, as the time allowed for the
// visit, to /T, so the status line counts the minutes used from zero. DOOR32.SYS's comm type
// (line 1) must be 0 (local: the standard streams) or 2 (telnet: the socket of line 2); 1, a
// serial port, is refused. Lines the launcher does not use are not looked at.
DoorArgs doorArgsFromDropFile(DropFormat format, std::string_view text, bool use_alias);

// The locale setting for LC_ALL that the character set asks for, none for Inherit.
std::optional<std::string> localeFor(Charset charset);

}  // namespace launcher
