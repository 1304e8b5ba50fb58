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
  void attach(PosixMachine& machine) override {
    machine.before_command = [this] { terminal_.suspend(); };
    machine.after_command = [this](int status) { terminal_.resume(status); };
    machine.on_close_standard_files = [this] { terminal_.restore(); };
  }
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
