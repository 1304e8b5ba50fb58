#pragma once
// The rest of the machine for tests: an environment map, a program path, recorded command
// lines, captured standard output and error, scripted standard input.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/machine.h"

namespace platform::sim {

class SimMachine : public Machine {
 public:
  std::optional<std::string> environment(std::string_view name) override;
  std::string programPath() override { return program_path; }
  int runCommand(std::string_view line) override;
  DosError writeOutput(std::string_view text) override;
  DosError writeError(std::string_view text) override;
  DosError readInput(std::span<uint8_t> buffer, size_t& got) override;
  void closeStandardFiles() override { standard_files_closed = true; }

  std::map<std::string, std::string> env;
  std::string program_path = "/bbs/doors/hueward/HUEWARD";
  std::vector<std::string> commands;                 // every line run, in order
  std::function<void(std::string_view)> on_command;  // runs when a line is run
  std::function<void()> before_command;              // e.g. a display flush
  int command_status = 0;                            // what every line run returns
  std::string output, error;                         // what was written
  std::string input;                                 // standard input
  size_t input_position = 0;
  // Writes to standard output fail with this code from the n-th write on (1 = the next).
  int fail_output_from = 0;
  DosError fail_output_code = DosError::kShortWrite;
  bool standard_files_closed = false;

 private:
  int output_writes_ = 0;
};

}  // namespace platform::sim
