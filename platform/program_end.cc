#include "platform/program_end.h"

#include <algorithm>
#include <cstdio>
#include <new>
#include <string_view>

#include "platform/machine.h"

namespace platform {

void ProgramEnd::halt(int code, std::string_view reason) {
  reason_ = reason;
  throw ProgramExit{code, false, 0};
}

void ProgramEnd::runError(int code, std::source_location where) {
  reason_.clear();
  throw ProgramExit{code, true, addressOf(where)};
}

uint32_t ProgramEnd::addressOf(const std::source_location& where) {
  // Segment: a hash of the source file's base name; offset: the line. Stable for one build.
  std::string_view file = where.file_name();
  size_t slash = file.find_last_of('/');
  if (slash != std::string_view::npos) file.remove_prefix(slash + 1);
  uint32_t hash = 2166136261u;
  for (char c : file) hash = (hash ^ static_cast<uint8_t>(c)) * 16777619u;
  uint32_t segment = (hash ^ (hash >> 16)) & 0xFFFF;
  return (segment << 16) | (where.line() & 0xFFFF);
}

size_t runtimeErrorLine(int code, uint32_t address, std::span<char, 64> out) {
  int n = std::snprintf(out.data(), out.size(), "Runtime error %03d at %04X:%04X.\n", code % 1000,
                        address >> 16, address & 0xFFFF);
  return n < 0 ? 0 : std::min(static_cast<size_t>(n), out.size() - 1);
}

namespace {

// The end of a run that ran out of memory: the program's own, or the fatal run-time error end
// with code 8 when it has none or ran out of memory again on its way.
ProgramExit outOfMemoryExit(ProgramEnd& end) {
  if (end.outOfMemory) {
    try {
      end.outOfMemory();
    } catch (const ProgramExit& e) {
      return e;
    } catch (const std::bad_alloc&) {
    }
  }
  end.setReason({});
  return ProgramExit{8, true, ProgramEnd::addressOf(std::source_location::current())};
}

}  // namespace

int runProgram(ProgramEnd& end, Machine& machine, const std::function<int()>& body) {
  int code = 0;
  bool fatal = false;
  uint32_t address = 0;
  end.reason_.clear();
  auto ended = [&](const ProgramExit& e) {
    code = e.code;
    fatal = e.fatal;
    address = e.address;
  };
  try {
    code = body();
  } catch (const ProgramExit& e) {
    ended(e);
  } catch (const std::bad_alloc&) {
    ended(outOfMemoryExit(end));
  }
  end.exit_code_ = code;
  end.fatal_ = fatal;
  // A handler's own end replaces the code; a fatal end stays fatal.
  auto handlerEnded = [&](const ProgramExit& e) {
    code = e.code;
    if (e.fatal) {
      fatal = true;
      address = e.address;
    }
    end.exit_code_ = code;
    end.fatal_ = fatal;
  };
  while (end.exitProc) {
    ProgramEnd::ExitProc handler = std::move(end.exitProc);
    end.exitProc = nullptr;
    try {
      handler();
    } catch (const ProgramExit& e) {
      handlerEnded(e);
    } catch (const std::bad_alloc&) {
      handlerEnded(outOfMemoryExit(end));
    }
  }
  if (fatal) {
    machine.closeStandardFiles();
    char line[64];
    machine.writeOutput(std::string_view(line, runtimeErrorLine(code, address, line)));
  }
  return code;
}

}  // namespace platform
