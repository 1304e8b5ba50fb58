#include "platform/posix/posix_platform.h"

#include <poll.h>
#include <signal.h>

#include <exception>
#include <memory>
#include <optional>

#include "platform/posix/posix_bundle.h"
#include "platform/posix/posix_clock.h"
#include "platform/posix/posix_files.h"
#include "platform/posix/posix_machine.h"
#include "platform/posix/posix_multitasker.h"
#include "platform/posix/standard_streams.h"

namespace platform::posix {

namespace {

// A tool's display: nothing is ever sent to the terminal.
class QuietDisplay : public Display {
 public:
  void flush() override {}
  void forget() override {}
};

// A tool's keyboard: no key is ever waiting.
class NoKeyboard : public Keyboard {
 public:
  InputStatus keyWaiting() override { return InputStatus::kNone; }
  InputStatus waitForInput(int max_wait_ms) override {
    ::poll(nullptr, 0, max_wait_ms);
    return InputStatus::kNone;
  }
  uint8_t readKey() override { return 0; }
};

// SIGPIPE and SIGXFSZ ignored: a write to a closed pipe, or one past a file-size limit
// (ulimit -f), then fails like any other write and is handled as one (a save undone, the
// write error reported), never a death half-way through a write. Done before the terminal
// installs its handlers, which keep a signal that was ignored at the start ignored.
void ignoreWriteSignals() {
  struct sigaction action {};
  action.sa_handler = SIG_IGN;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGPIPE, &action, nullptr);
  ::sigaction(SIGXFSZ, &action, nullptr);
}

std::string programName(const std::vector<std::string>& args) {
  if (args.empty()) return "program";
  const std::string& path = args.front();
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

int runBundle(int argc, char** argv, const RunFunction& run, CallerSideFactory make_caller_side) {
  // Before anything is opened: no file of the package or the BBS may become descriptor 0, 1
  // or 2. Without /dev/null the program cannot run safely and ends at once.
  StandardDescriptors standard = ensureStandardDescriptors();
  if (!standard.ok) return 1;
  ignoreWriteSignals();
  std::vector<std::string> args;
  for (int i = 0; i < argc; ++i) args.emplace_back(argv[i]);

  Screen screen;
  Console console(screen);
  QuietDisplay quiet_display;
  NoKeyboard no_keyboard;
  std::unique_ptr<CallerSide> caller = make_caller_side ? make_caller_side(console) : nullptr;
  Display& display = caller ? caller->display() : quiet_display;
  Keyboard& keyboard = caller ? caller->keyboard() : no_keyboard;

  PosixClock clock;
  PosixFiles files;
  PosixMachine machine(args.empty() ? std::string() : args.front());
  machine.markClosedAtStart(standard.was_closed);
  if (caller) caller->attach(machine);
  PosixMultitasker multitasker;
  ProgramEnd end;
  Platform platform{console, display, keyboard, clock, files, machine, multitasker, end};

  int code = 0;
  std::optional<std::string> failure;
  try {
    code = runProgram(end, machine, [&] { return run(platform, args); });
  } catch (const std::exception& e) {
    failure = e.what();
    code = 255;
  } catch (...) {
    failure = "unknown exception";
    code = 255;
  }
  if (caller) caller->restore();
  if (failure) {
    PosixMachine::writeAll(2, programName(args) + ": internal error: " + *failure + "\n");
  }
  return code;
}

int posixToolMain(int argc, char** argv, const RunFunction& run) {
  return runBundle(argc, argv, run, nullptr);
}

}  // namespace platform::posix
