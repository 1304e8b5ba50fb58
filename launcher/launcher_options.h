#pragma once
// hueward-door's own command line: its options, the drop file, and the words it hands on to
// HUEWARD; the usage text; the locale a character set asks for. Pure functions on text.

#include <optional>
#include <string>
#include <vector>

namespace launcher {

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

// The locale setting for LC_ALL that the character set asks for, none for Inherit.
std::optional<std::string> localeFor(Charset charset);

}  // namespace launcher
