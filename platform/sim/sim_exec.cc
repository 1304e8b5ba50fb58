#include "platform/sim/sim_exec.h"

namespace platform::sim {

HandleKind SimExec::handleKind(int handle) {
  auto it = handles.find(handle);
  return it == handles.end() ? HandleKind::kNotOpen : it->second;
}

ExecResult SimExec::takeCallerLine(int handle) {
  if (take_result.ok()) caller_line = handle;
  return take_result;
}

ExecResult SimExec::setEnvironment(std::string_view name, std::string_view value) {
  if (environment_result.ok()) environment[std::string(name)] = std::string(value);
  return environment_result;
}

ExecResult SimExec::replace(const std::string& path, const std::vector<std::string>& args) {
  if (!replace_result.ok()) return replace_result;
  started = Started{path, args};
  end_.halt(started_status);
}

}  // namespace platform::sim
