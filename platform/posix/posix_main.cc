// posixMain: the POSIX bundle with the terminal on standard input and output as the caller's
// side. Kept apart from posixToolMain so that the tools link nothing of the terminal.

#include "platform/posix/posix_bundle.h"
#include "platform/posix/posix_platform.h"
#include "platform/posix/terminal.h"

namespace platform::posix {

namespace {

class TerminalSide : public CallerSide {
 public:
  explicit TerminalSide(Console& console) : terminal_(console) {}
  Display& display() override { return terminal_; }
  Keyboard& keyboard() override { return terminal_.keyboard(); }
  void beforeCommand() override { terminal_.suspend(); }
  void afterCommand(int status) override { terminal_.resume(status); }
  void beforeClosingStandardFiles() override { terminal_.restore(); }
  void restore() override { terminal_.restore(); }

 private:
  Terminal terminal_;
};

std::unique_ptr<CallerSide> makeTerminalSide(Console& console) {
  return std::make_unique<TerminalSide>(console);
}

}  // namespace

int posixMain(int argc, char** argv, const RunFunction& run, const OutOfMemoryEnd& memory_end) {
  return runBundle(argc, argv, run, makeTerminalSide, memory_end);
}

}  // namespace platform::posix
