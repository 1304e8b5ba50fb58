// HUELOAD on the real machine.
#include "loader/loader.h"
#include "platform/posix/posix_platform.h"

int main(int argc, char** argv) {
  return platform::posix::posixMain(argc, argv, loader::runLoader);
}
