// HUEWARD on the real machine.
#include "door/door.h"
#include "platform/posix/posix_platform.h"

int main(int argc, char** argv) {
  return platform::posix::posixMain(argc, argv, door::runDoor);
}
