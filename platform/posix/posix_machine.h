#pragma once
// The rest of the machine on POSIX: the process environment, the running executable's path,
// the command interpreter (COMSPEC or /bin/sh, started with -c and the line) and the
// standard streams as unbuffered descriptors.

#include <array>
#include <string>

#include "platform/machine.h"

namespace platform::posix {

// The owner of what the standard streams stand on (the terminal), told by the machine when it
// hands them over: just before the interpreter starts (the terminal handed over) and after it
// ended with its exit status (the terminal taken back), and when the standard files are closed
// at a fatal end, before the run-time error line (the terminal given back, so that the line
// lands on it as on a plain console). Each step does nothing unless the owner says otherwise.
class StandardStreamsOwner {
 public:
  virtual ~StandardStreamsOwner() = default;
  virtual void beforeCommand() {}
  virtual void afterCommand(int /*status*/) {}
  virtual void beforeClosingStandardFiles() {}
};

class PosixMachine : public Machine {
 public:
  // argv0 is the program's name as started, the fall-back when /proc/self/exe is unreadable;
  // owner, when there is one, is told as StandardStreamsOwner says and outlives the machine.
  explicit PosixMachine(std::string argv0, StandardStreamsOwner* owner = nullptr, int in_fd = 0,
                        int out_fd = 1, int err_fd = 2);

  std::optional<std::string> environment(std::string_view name) override;
  std::string programPath() override;
  int runCommand(std::string_view line) override;
  DosError writeOutput(std::string_view text) override;
  DosError writeError(std::string_view text) override;
  DosError readInput(std::span<uint8_t> buffer, size_t& got) override;
  void closeStandardFiles() override;

  // The status of an interpreter that could not be started, as a shell reports it.
  static constexpr int kNotStarted = 127;

  // Standard input, output and error (0, 1, 2) that were closed when the program started (and
  // now stand on /dev/null): a read or write of one fails with 6, as on a handle that is not
  // open, so that no input is made up and no output is reported as written.
  void markClosedAtStart(const std::array<bool, 3>& closed) { closed_at_start_ = closed; }
  // Standard input and output now stand on a descriptor handed over (the caller's line taken
  // from an inherited socket): whatever was closed at the start, they are open now.
  void standardStreamsReplaced() { closed_at_start_[0] = closed_at_start_[1] = false; }

  // Writes all of text to fd, retrying after signals: 101 for a full disk, a broken pipe or a
  // write that makes no progress, else the error code of the failure.
  static DosError writeAll(int fd, std::string_view text);

 private:
  std::string argv0_;
  StandardStreamsOwner none_;
  StandardStreamsOwner& owner_;
  int in_fd_, out_fd_, err_fd_;
  bool standard_files_closed_ = false;
  std::array<bool, 3> closed_at_start_{};
};

}  // namespace platform::posix
