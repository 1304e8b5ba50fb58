#include "platform/posix/posix_platform.h"

#include <poll.h>
#include <signal.h>
#include <sys/mman.h>

#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <source_location>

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

// Room kept for the end of a run that runs out of memory: address space taken at the start
// (it counts against a limit of the address space, ulimit -v) and given back by the first
// allocation that fails, which then fails for good, so that the end has room for the exception
// that unwinds, its messages, the run log's line and the terminal given back. The new-handler
// is one for the process, and so is the reserve.
class MemoryReserve {
 public:
  static constexpr size_t kBytes = 256 * 1024;

  MemoryReserve() {
    void* at =
        ::mmap(nullptr, kBytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (at == MAP_FAILED) return;
    reserve_ = at;
    previous_ = std::set_new_handler(giveBack);
    taken_ = true;
  }
  ~MemoryReserve() {
    if (!taken_) return;
    std::set_new_handler(previous_);
    release();
  }
  MemoryReserve(const MemoryReserve&) = delete;
  MemoryReserve& operator=(const MemoryReserve&) = delete;

  bool taken() const { return taken_; }

 private:
  static void release() {
    if (reserve_ == nullptr) return;
    ::munmap(reserve_, kBytes);
    reserve_ = nullptr;
  }
  // The new-handler: the room given back, and this allocation and every later one that finds
  // no memory fail at once.
  static void giveBack() {
    release();
    std::set_new_handler(nullptr);
    throw std::bad_alloc();
  }

  static inline void* reserve_ = nullptr;
  std::new_handler previous_ = nullptr;
  bool taken_ = false;
};

// The end for want of memory before the run function could say how; takes no memory.
int endForWantOfMemory(const OutOfMemoryEnd& memory_end) {
  if (!memory_end.fatal) {
    PosixMachine::writeAll(2, memory_end.line);
    return 1;
  }
  char line[64];
  PosixMachine::writeAll(
      1,
      std::string_view(
          line, runtimeErrorLine(8, ProgramEnd::addressOf(std::source_location::current()), line)));
  return 8;
}

std::string programName(const std::vector<std::string>& args) {
  if (args.empty()) return "program";
  const std::string& path = args.front();
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The machine made and the run on it; the caller's side given back at every end.
int runOnMachine(int argc, char** argv, const RunFunction& run, CallerSideFactory make_caller_side,
                 const StandardDescriptors& standard, const OutOfMemoryEnd& memory_end) {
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
  PosixMachine machine(args.empty() ? std::string() : args.front(), caller.get());
  machine.markClosedAtStart(standard.was_closed);
  PosixMultitasker multitasker;
  ProgramEnd end;
  Platform platform{console, display, keyboard, clock, files, machine, multitasker, end};

  // The bundle's end for want of memory holds for the whole run, but where the run function
  // installs its own.
  if (!memory_end.fatal) {
    end.setOutOfMemoryEnd([&machine, &end, line = memory_end.line] {
      machine.writeError(line);
      end.halt(1, line);
    });
  }
  int code = 0;
  std::optional<std::string> failure;
  try {
    code = runProgram(end, machine, [&] { return run(platform, args); });
  } catch (const std::bad_alloc&) {
    throw;  // before the run began: runBundle's end for want of memory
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

}  // namespace

int runBundle(int argc, char** argv, const RunFunction& run, CallerSideFactory make_caller_side,
              const OutOfMemoryEnd& memory_end) {
  // Before anything is opened: no file of the package or the BBS may become descriptor 0, 1
  // or 2. Without /dev/null the program cannot run safely and ends at once.
  StandardDescriptors standard = ensureStandardDescriptors();
  if (!standard.ok) return 1;
  ignoreWriteSignals();
  MemoryReserve reserve;
  if (!reserve.taken()) return endForWantOfMemory(memory_end);
  try {
    return runOnMachine(argc, argv, run, make_caller_side, standard, memory_end);
  } catch (const std::bad_alloc&) {
    // The machine could not be made; what was made of it is given back by now.
    return endForWantOfMemory(memory_end);
  }
}

int posixToolMain(int argc, char** argv, const RunFunction& run, const OutOfMemoryEnd& memory_end) {
  return runBundle(argc, argv, run, nullptr, memory_end);
}

}  // namespace platform::posix
