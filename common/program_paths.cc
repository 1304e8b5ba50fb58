#include "common/program_paths.h"

#include <string>

#include "platform/texts.h"

namespace common {

DoorPaths makeDoorPaths(std::string_view programDirectory) {
  DoorPaths paths;
  paths.programDirectory = std::string(programDirectory);
  paths.userFilePath = paths.programDirectory + "HUEWARD.DAT";
  paths.configFilePath = paths.programDirectory + "HUEWARD.CFG";
  paths.importCommandPath = paths.programDirectory + "HUEPUSH";
  return paths;
}

bool buildProgramPaths(platform::Machine& machine, DoorPaths& paths) {
  const std::string directory = machine.programDirectory();
  if (directory.size() > kMaxProgramDirectory) {
    machine.writeError(platform::fillText(kProgramDirectoryTooLongLine, {directory}));
    return false;
  }
  paths = makeDoorPaths(directory);
  return true;
}

}  // namespace common
