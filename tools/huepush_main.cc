// HUEPUSH: the POSIX machine without the terminal, then the program.

#include "platform/posix/posix_platform.h"
#include "tools/huepush.h"

int main(int argc, char** argv) {
  return platform::posix::posixToolMain(argc, argv, tools::runHuePush);
}
