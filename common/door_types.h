#pragma once
// The records the door and the loader share: the caller's options, the door configuration,
// the user color record, and the paths built from the program directory.

#include <array>
#include <cstdint>
#include <string>

namespace common {

constexpr int kItemCount = 11;   // the eleven ColorItems, Normal Text (0) to Prompt (10)
constexpr int kNameField = 41;   // user name field: 40 characters and a zero byte
constexpr int kRecordSize = 52;  // UserColorRecord in HUEWARD.DAT
constexpr int kMaxPath = 79;     // every path fits 79 characters

// The door's idle time-out, in minutes without a key, when /I gives none.
constexpr int16_t kDefaultIdleMinutes = 5;

struct DoorPaths {
  std::string programDirectory;   // up to and including the last '/'; empty for none
  std::string userFilePath;       // programDirectory + "HUEWARD.DAT"
  std::string configFilePath;     // programDirectory + "HUEWARD.CFG"
  std::string importCommandPath;  // programDirectory + "HUEPUSH"
};

struct CallerInfo {
  std::string userName = "SYSOP";  // normalised, at most 40 characters
  char displayMode = 'C';
  int16_t nodeNumber = 0;
  int16_t secondaryAccess = 255;
  int16_t accessLevel = 255;
  int16_t minutesLeft = 1440;
  int16_t timeAllowed = 1440;
  std::string modeLabel = "Color";
  int16_t idleMinutes = kDefaultIdleMinutes;  // minutes without a key before the door ends; 0 never
  bool operator==(const CallerInfo&) const = default;
};

struct DoorConfig {
  std::string titleText;                            // line 1, at most 79 characters
  std::string spareText;                            // line 2
  std::string reservedLine;                         // line 3
  std::array<int16_t, kItemCount> defaultColors{};  // line 4
};

// One 52-byte record of HUEWARD.DAT: the name field as stored (bytes after the zero byte
// are not significant) and eleven signed color bytes.
struct UserColorRecord {
  std::array<uint8_t, kNameField> name{};
  std::array<int8_t, kItemCount> colors{};
};

}  // namespace common
