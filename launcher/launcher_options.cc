/*
 * Turns the launcher's argument words into a run, a request for help or an error text, and
 * supplies the usage text and the LC_ALL value of a character set. Options are read from the left
 * up to the first word that is none; that word is the drop file, and the words behind it go to the
 * door unread. Nothing here prints or exits: the outcome travels back in ParsedArgs.
 */
#include "launcher/launcher_options.h"

#include <charconv>
#include <cstddef>

#include "launcher/drop_file.h"
#include "launcher/launcher_texts.h"
#include "platform/ascii.h"
#include "platform/texts.h"

namespace launcher {

static_assert(kMaxIdleMinutes == 32767, "the refusal of --idle names its largest number");

std::string usageText() {
  return "Usage: hueward-door [--cp437 | --utf8] [--alias] [--ansi] [--idle N]\n"
         "                    DROPFILE [HUEWARD-OPTION ...]\n"
         "Starts the HUEWARD beside this program for the caller named in DROPFILE\n"
         "(DOOR.SYS, DOOR32.SYS, DORINFOn.DEF or CHAIN.TXT), on this program's standard\n"
         "input and output, or on the socket that DOOR32.SYS names with comm type 2.\n"
         "  --cp437   the door sends code page 437 (LC_ALL=C)\n"
         "  --utf8    the door sends UTF-8 (LC_ALL=C.UTF-8)\n"
         "  --alias   use the caller's handle (DOOR.SYS line 36, DOOR32.SYS line 7,\n"
         "            CHAIN.TXT line 2)\n"
         "  --ansi    start the door even when the drop file says the caller has no ANSI\n"
         "  --idle N  the door ends after N minutes without a key (default 5, 0: never)\n";
}

// ParsedArgs starts out as Error, so a refusal only fills in its text and returns; kind becomes
// Run once a drop file is found.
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
      // Checked before ++i below, which would otherwise step past the last word.
      if (i + 1 >= args.size()) {
        parsed.error = kIdleNeedsMinutes;
        return parsed;
      }
      std::optional<int> minutes = unsignedNumber(args[++i]);
      // 0 passes and is kept as a value, distinct from no --idle at all.
      if (!minutes || *minutes > kMaxIdleMinutes) {
        parsed.error =
            platform::fillText(kIdleMinutesRefused, {platform::withCaretNotation(args[i])});
        return parsed;
      }
      parsed.options.idle_minutes = minutes;
    } else if (a == "--") {
      ++i;
      break;
    } else if (a.starts_with("--")) {
      parsed.error = platform::fillText(kUnknownOption, {platform::withCaretNotation(a)});
      return parsed;
    } else {
      break;
    }
  }
  if (i >= args.size()) {
    parsed.error = kNoDropFile;
    return parsed;
  }
  parsed.options.drop_path = args[i];
  // With --cp437 D /GN --utf8, i is 1 here: D is the drop file and extra is /GN, --utf8.
  parsed.options.extra.assign(args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
  parsed.kind = ParsedArgs::Run;
  return parsed;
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
