#include "common/program_paths.h"

#include <string>

namespace common {

std::string_view programDirectoryOf(std::string_view programPath) {
  size_t slash = programPath.find_last_of('/');
  return slash == std::string_view::npos ? std::string_view() : programPath.substr(0, slash + 1);
}

DoorPaths makeDoorPaths(std::string_view programDirectory) {
  DoorPaths paths;
  paths.programDirectory = std::string(programDirectory);
  paths.userFilePath = paths.programDirectory + "HUEWARD.DAT";
  paths.configFilePath = paths.programDirectory + "HUEWARD.CFG";
  paths.importCommandPath = paths.programDirectory + "HUEPUSH";
  return paths;
}

bool buildProgramPaths(platform::Machine& machine, DoorPaths& paths) {
  std::string program = machine.programPath();
  std::string_view directory = programDirectoryOf(program);
  if (directory.size() > kMaxProgramDirectory) {
    machine.writeError(std::string(kProgramDirectoryTooLong) + ": " + std::string(directory) +
                       "\n");
    return false;
  }
  paths = makeDoorPaths(directory);
  return true;
}

}  // namespace common
