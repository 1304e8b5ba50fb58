#include "platform/program_end.h"

#include <algorithm>
#include <cstdio>
#include <new>
#include <string_view>

#include "platform/machine.h"

namespace platform {

void ProgramEnd::halt(int code, std::string_view message) {
  end_.message = message;
  throw ProgramExit{code, false, 0};
}

void ProgramEnd::runError(int code, std::source_location where) {
  end_.message.clear();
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

// The end of a run that ran out of memory: the program's own, or the fatal run-time error end
// with code 8 when it has none or ran out of memory again on its way.
ProgramExit ProgramEnd::outOfMemoryExit() {
  if (out_of_memory_) {
    try {
      out_of_memory_();
    } catch (const ProgramExit& e) {
      return e;
    } catch (const std::bad_alloc&) {
    }
  }
  end_.message.clear();
  return ProgramExit{8, true, addressOf(std::source_location::current())};
}

void ProgramEnd::ended(const ProgramExit& e) {
  // A handler's own end replaces the code; a fatal end stays fatal.
  end_.exit_code = e.code;
  if (e.fatal) {
    end_.kind = EndKind::kRuntimeError;
    address_ = e.address;
  } else if (end_.kind != EndKind::kRuntimeError) {
    end_.kind = EndKind::kHalted;
  }
}

void ProgramEnd::runHandlers() {
  while (!handlers_.empty()) {
    ExitHandler handler = std::move(handlers_.back());
    handlers_.pop_back();
    try {
      handler(end_);
    } catch (const ProgramExit& e) {
      ended(e);
    } catch (const std::bad_alloc&) {
      ended(outOfMemoryExit());
    }
  }
}

int runProgram(ProgramEnd& end, Machine& machine, const std::function<int()>& body) {
  end.end_.exit_code = 0;
  end.end_.kind = EndKind::kReturned;
  end.end_.message.clear();
  end.address_ = 0;
  try {
    end.end_.exit_code = body();
  } catch (const ProgramExit& e) {
    end.ended(e);
  } catch (const std::bad_alloc&) {
    end.ended(end.outOfMemoryExit());
  }
  end.runHandlers();
  if (end.end_.kind == EndKind::kRuntimeError) {
    machine.closeStandardFiles();
    char line[64];
    machine.writeOutput(
        std::string_view(line, runtimeErrorLine(end.end_.exit_code, end.address_, line)));
  }
  return end.end_.exit_code;
}

}  // namespace platform
