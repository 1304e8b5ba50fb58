#include "platform/program_end.h"

#include <cstdio>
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

int runProgram(ProgramEnd& end, Machine& machine, const std::function<int()>& body) {
  int code = 0;
  bool fatal = false;
  uint32_t address = 0;
  end.reason_.clear();
  try {
    code = body();
  } catch (const ProgramExit& e) {
    code = e.code;
    fatal = e.fatal;
    address = e.address;
  }
  end.exit_code_ = code;
  end.fatal_ = fatal;
  while (end.exitProc) {
    ProgramEnd::ExitProc handler = std::move(end.exitProc);
    end.exitProc = nullptr;
    try {
      handler();
    } catch (const ProgramExit& e) {
      code = e.code;
      if (e.fatal) {
        fatal = true;
        address = e.address;
      }
      end.exit_code_ = code;
      end.fatal_ = fatal;
    }
  }
  if (fatal) {
    machine.closeStandardFiles();
    char line[64];
    std::snprintf(line, sizeof line, "Runtime error %03d at %04X:%04X.\n", code % 1000,
                  address >> 16, address & 0xFFFF);
    machine.writeOutput(line);
  }
  return code;
}

}  // namespace platform
