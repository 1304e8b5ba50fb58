#pragma once
// Handing the process over, for tests: handles answer as scripted, and every step is recorded,
// so that a test sees what would have been started. A start that succeeds ends the run with
// the started program's exit status, as the real start leaves the process to that program.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/exec.h"
#include "platform/program_end.h"

namespace platform::sim {

class SimExec : public Exec {
 public:
  explicit SimExec(ProgramEnd& end) : end_(end) {}

  HandleKind handleKind(int handle) override;
  ExecResult takeCallerLine(int handle) override;
  ExecResult setEnvironment(std::string_view name, std::string_view value) override;
  // Records the program and its command line, then halts the run with started_status.
  ExecResult replace(const std::string& path, const std::vector<std::string>& args) override;

  // What each inherited handle is open as; any other number is not open.
  std::map<int, HandleKind> handles;
  // What each step answers; a step that fails records nothing.
  ExecResult take_result, environment_result, replace_result;
  int started_status = 0;

  // The steps taken.
  std::optional<int> caller_line;
  std::map<std::string, std::string> environment;
  struct Started {
    std::string path;
    std::vector<std::string> args;
  };
  std::optional<Started> started;

 private:
  ProgramEnd& end_;
};

}  // namespace platform::sim
