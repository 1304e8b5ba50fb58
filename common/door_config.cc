#include "common/door_config.h"

#include "common/options.h"
#include "common/program_paths.h"
#include "platform/error_codes.h"

namespace common {

int ConfigFile::rawGet() {
  if (next_ == have_) {
    if (end_) return -1;
    size_t got = 0;
    platform::DosError e = files_.read(handle_, buffer_, got);
    if (e != platform::DosError::kNone && e != platform::DosError::kReadPastEnd) got = 0;
    if (got < buffer_.size()) end_ = true;
    have_ = got;
    next_ = 0;
    if (got == 0) return -1;
  }
  return buffer_[next_++];
}

int ConfigFile::get() {
  int c;
  if (pending_ != -2) {
    c = pending_;
    pending_ = -2;
  } else {
    c = rawGet();
  }
  if (c == '\r') {
    int after = rawGet();
    if (after == '\n') return '\n';
    pending_ = after;
  }
  return c;
}

ConfigLine readConfigLine(ConfigFile& file) {
  ConfigLine line;
  for (;;) {
    int c = file.get();
    if (c < 0) {
      line.endOfFile = true;
      break;
    }
    if (c == '\n') break;
    if (line.text.size() < kConfigLineChars) line.text.push_back(static_cast<char>(c));
  }
  // The line is kept as a zero-terminated text: a zero byte ends it.
  size_t zero = line.text.find('\0');
  if (zero != std::string::npos) line.text.resize(zero);
  return line;
}

void parseDefaultColors(std::string_view line, DoorConfig& config) {
  config.defaultColors.fill(0);
  size_t pos = 0;
  for (int16_t& color : config.defaultColors) {
    if (!scanDecimal16(line, pos, color)) break;
  }
}

int loadDoorConfig(platform::Files& files, std::string_view configFilePath, DoorConfig& config,
                   platform::DosError* open_error) {
  platform::Handle handle = -1;
  platform::DosError opened = files.open(configFilePath, platform::kOpenRead, handle);
  if (opened != platform::DosError::kNone) {
    if (open_error) *open_error = opened;
    return kConfigCannotOpen;
  }
  ConfigFile file(files, handle);
  std::string* fields[] = {&config.titleText, &config.spareText, &config.reservedLine, nullptr};
  std::string colors;
  fields[3] = &colors;
  for (std::string* field : fields) {
    ConfigLine line;
    do {
      line = readConfigLine(file);
    } while (!line.text.empty() && line.text[0] == ';');
    *field = line.text;
    if (line.endOfFile) {
      files.close(handle);
      return kConfigTooShort;
    }
  }
  parseDefaultColors(colors, config);
  files.close(handle);
  return kConfigLoaded;
}

bool loadProgramSetup(platform::Platform& p, DoorPaths& paths, DoorConfig& config) {
  if (!buildProgramPaths(p.machine, paths)) {
    p.end.setMessage(kProgramDirectoryTooLong);
    return false;
  }
  platform::DosError open_error = platform::DosError::kNone;
  if (loadDoorConfig(p.files, paths.configFilePath, config, &open_error) != kConfigLoaded) {
    // The file is not at fault when the machine has run out of handles or memory.
    if (platform::outOfResources(open_error)) {
      std::string message = platform::withCause(kConfigNotOpened, open_error);
      p.machine.writeError(message);
      p.end.setMessage(message);
      return false;
    }
    p.machine.writeError(kConfigMissing);
    p.machine.writeError(kConfigMissingSecond);
    p.end.setMessage(std::string(kConfigMissing) + std::string(kConfigMissingSecond));
    return false;
  }
  return true;
}

}  // namespace common
