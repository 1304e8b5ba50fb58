// HUEDUMP: the POSIX machine without the terminal, then the program.

#include "platform/posix/posix_platform.h"
#include "tools/huedump.h"

int main(int argc, char** argv) {
  return platform::posix::posixToolMain(argc, argv, tools::runHueDump);
}
