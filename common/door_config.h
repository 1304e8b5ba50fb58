#pragma once
// HUEWARD.CFG, the sysop's door configuration: heading text, two further lines and the
// default colors, with comment lines starting with ';' before any of them.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/door_types.h"
#include "platform/files.h"
#include "platform/platform.h"

namespace common {

// A configuration file open for reading as text: a carriage return right before a line feed
// is dropped, so lines may end in CR LF or LF alone.
class ConfigFile {
 public:
  ConfigFile(platform::Files& files, platform::Handle handle) : files_(files), handle_(handle) {}
  // The next character, or -1 at the end of the file (a read error counts as the end).
  int get();

 private:
  int rawGet();
  platform::Files& files_;
  platform::Handle handle_;
  std::vector<uint8_t> buffer_ = std::vector<uint8_t>(512);
  size_t have_ = 0, next_ = 0;
  bool end_ = false;
  int pending_ = -2;  // a character read ahead after a carriage return; -2 for none
};

struct ConfigLine {
  std::string text;        // at most 79 characters, without the newline
  bool endOfFile = false;  // the read stopped at the end of the file, not at a newline
};

constexpr size_t kConfigLineChars = 79;

// Reads one line: its first 79 characters are kept, the rest up to the newline dropped.
ConfigLine readConfigLine(ConfigFile& file);

enum ConfigResult { kConfigLoaded = 0, kConfigCannotOpen = 1, kConfigTooShort = 2 };

// Reads configFilePath into config: the first four lines that do not begin with ';' are the
// heading, the spare line, the reserved line and the eleven default colors. When the file
// cannot be opened, open_error (if given) gets the open's error.
int loadDoorConfig(platform::Files& files, std::string_view configFilePath, DoorConfig& config,
                   platform::DosError* open_error = nullptr);

// The start-up HUEWARD and HUELOAD share: the paths from the program's own path
// (buildProgramPaths), then HUEWARD.CFG into config. False when either fails, after the line on
// standard error that says so ("Cannot open HUEWARD.CFG file, or not enough" and "lines in
// file." for the configuration; "Cannot open HUEWARD.CFG file: too many open files (code 4)."
// when the machine has run out of file handles or memory); the program then ends with exit
// code 1.
bool loadProgramSetup(platform::Platform& p, DoorPaths& paths, DoorConfig& config);

// The default colors of line 4 as "%d %d ... %d" reads them: items after the first one that is
// not a number are 0; text after the eleventh is ignored.
void parseDefaultColors(std::string_view line, DoorConfig& config);

}  // namespace common
