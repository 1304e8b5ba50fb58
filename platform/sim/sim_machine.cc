#include "platform/sim/sim_machine.h"

#include <algorithm>

namespace platform::sim {

std::optional<std::string> SimMachine::environment(std::string_view name) {
  auto it = env.find(std::string(name));
  if (it == env.end()) return std::nullopt;
  return it->second;
}

int SimMachine::runCommand(std::string_view line) {
  if (before_command) before_command();
  commands.emplace_back(line);
  if (on_command) on_command(line);
  return command_status;
}

DosError SimMachine::writeOutput(std::string_view text) {
  ++output_writes_;
  if (fail_output_from > 0 && output_writes_ >= fail_output_from) return fail_output_code;
  output.append(text);
  return DosError::kNone;
}

DosError SimMachine::writeError(std::string_view text) {
  error.append(text);
  return DosError::kNone;
}

DosError SimMachine::readInput(std::span<uint8_t> buffer, size_t& got) {
  size_t n = std::min(buffer.size(), input.size() - std::min(input.size(), input_position));
  std::copy_n(input.begin() + static_cast<std::ptrdiff_t>(input_position), n, buffer.begin());
  input_position += n;
  got = n;
  return DosError::kNone;
}

}  // namespace platform::sim
