// hueward-door on the real machine.
#include "launcher/launcher.h"
#include "platform/posix/posix_exec.h"

int main(int argc, char** argv) {
  return platform::posix::posixExecToolMain(argc, argv, launcher::runLauncher,
                                            {launcher::kOutOfMemoryLine});
}
