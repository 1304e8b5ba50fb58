#pragma once
// Handing the process over on POSIX: the caller's line dup2()ed onto standard input and output,
// the environment set with setenv(), the program started with execv(). posixExecToolMain is
// posixToolMain for a run function that may hand the process over.

#include <functional>
#include <string>
#include <vector>

#include "platform/exec.h"
#include "platform/platform.h"
#include "platform/posix/posix_platform.h"

namespace platform::posix {

class PosixMachine;

class PosixExec : public Exec {
 public:
  // machine, when given, is told when its standard input and output become the caller's line,
  // so that a stream that was closed at the start (and stood on /dev/null) is usable again.
  explicit PosixExec(PosixMachine* machine = nullptr) : machine_(machine) {}

  HandleKind handleKind(int handle) override;
  ExecResult takeCallerLine(int handle) override;
  ExecResult setEnvironment(std::string_view name, std::string_view value) override;
  // The program starts with SIGPIPE and SIGXFSZ at their defaults, which this program's bundle
  // ignores, and with every descriptor but those marked close-on-exec.
  ExecResult replace(const std::string& path, const std::vector<std::string>& args) override;

 private:
  PosixMachine* machine_;
};

using ExecRunFunction = std::function<int(Platform&, Exec&, const std::vector<std::string>& args)>;

// posixToolMain with a PosixExec on the bundle's machine handed to run beside the platform.
int posixExecToolMain(int argc, char** argv, const ExecRunFunction& run,
                      const OutOfMemoryEnd& memory_end = kFatalOutOfMemoryEnd);

}  // namespace platform::posix
