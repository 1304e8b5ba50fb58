#include "platform/error_codes.h"

#include <array>

namespace platform {

namespace {

constexpr std::array<std::string_view, 2> kHandlesAdvice = {
    "This error may be due to lack of file handles. Increase the FILES= statement",
    "in your CONFIG.SYS file, reboot your system and try again.",
};

constexpr std::array<std::string_view, 4> kCorruptAdvice = {
    "This error usually indicates that a data file is corrupt. If the error occured",
    "on a message subboard or file area, use the CONFIG program to repair the area.",
    "If it occured on the User or Alias file, run User/Balance. If you cannot",
    "resolve the problem, try restoring the affected files from your last backup.",
};

// One case per code of DosError and no default, so that a code added there without its text
// here does not compile.
ErrorCodeText textOf(DosError e) {
  switch (e) {
    case DosError::kNone:
      return {};
    case DosError::kInvalidFunction:
      return {"invalid function", {}};
    case DosError::kFileNotFound:
      return {"file not found", {}};
    case DosError::kPathNotFound:
      return {"path not found", {}};
    case DosError::kTooManyOpenFiles:
      return {"too many open files", kHandlesAdvice};
    case DosError::kAccessDenied:
      return {"access denied", {}};
    case DosError::kInvalidHandle:
      return {"invalid handle", {}};
    case DosError::kOutOfMemory:
      return {"out of memory", {}};
    case DosError::kInvalidAccess:
      return {"invalid access code", {}};
    case DosError::kNoMoreFiles:
      return {"no more files", {}};
    case DosError::kSeekError:
      return {"seek error", {}};
    case DosError::kWriteFault:
      return {"write fault", {}};
    case DosError::kReadFault:
      return {"read fault", {}};
    case DosError::kGeneralFailure:
      return {"general failure", {}};
    case DosError::kLockViolation:
      return {"lock violation", {}};
    case DosError::kReadPastEnd:
      return {"read past the end of the file", kCorruptAdvice};
    case DosError::kShortWrite:
      return {"short write", {}};
    case DosError::kFileNotOpen:
      return {"file not open", {}};
    case DosError::kInvalidNumeric:
      return {"malformed number", {}};
  }
  return {};
}

}  // namespace

ErrorCodeText errorCodeText(uint16_t code) {
  return textOf(static_cast<DosError>(code));
}

std::string withCause(std::string_view message, DosError cause) {
  std::string cause_text = ": " + std::string(errorCodeText(code(cause)).meaning) + " (code " +
                           std::to_string(code(cause)) + ")";
  size_t stop = message.rfind('.');
  if (stop == std::string_view::npos) return std::string(message) + cause_text;
  return std::string(message.substr(0, stop)) + cause_text + std::string(message.substr(stop));
}

}  // namespace platform
