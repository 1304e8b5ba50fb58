#include "launcher/launcher.h"

#include <optional>

#include "common/options.h"
#include "common/run_log.h"
#include "launcher/drop_file.h"
#include "launcher/launcher_options.h"
#include "platform/error_codes.h"
#include "platform/texts.h"

namespace launcher {

namespace {

using platform::DosError;
using platform::fillText;
using platform::HandleKind;

static_assert(kOutOfMemoryLine.substr(kProgram.size() + 2, kOutOfMemory.size()) == kOutOfMemory,
              "the log's words for an end for want of memory are its line's");

// Every refusal: one line on standard error, and the same words for HUEWARD.LOG.
int fail(platform::Platform& platform, const std::string& message) {
  platform.machine.writeError(std::string(kProgram) + ": " + message + "\n");
  platform.end.setMessage(message);
  return 1;
}

// Why the drop file could not be read, in the words the system has for it.
std::string readFailure(platform::Files& files, const std::string& path, DosError error) {
  switch (error) {
    case DosError::kFileNotFound:
      return std::string(kReasonNotFound);
    case DosError::kPathNotFound:
      return std::string(kReasonNotADirectory);
    case DosError::kTooManyOpenFiles:
      return std::string(kReasonTooManyOpenFiles);
    case DosError::kOutOfMemory:
      return std::string(kReasonNoMemory);
    case DosError::kReadFault:
      return std::string(kReasonReadFault);
    case DosError::kLockViolation:
      return std::string(kReasonLocked);
    case DosError::kAccessDenied: {
      // A directory, anything else that is no regular file (a FIFO, a device: refused before
      // a byte is read, never waited on), or a file this user may not read.
      platform::FoundFile found;
      const uint8_t any = platform::kAttrDirectory | platform::kAttrReadOnly |
                          platform::kAttrHidden | platform::kAttrSystem | platform::kAttrArchive;
      if (!platform::ok(files.findFirst(path, any, found))) return std::string(kReasonNotRegular);
      return std::string((found.attr & platform::kAttrDirectory) ? kReasonDirectory
                                                                 : kReasonPermission);
    }
    default:
      // Any rarer failure in the words of the one table of codes.
      return fillText(kReasonOtherCode, {platform::errorCodeText(platform::code(error)).meaning,
                                         std::to_string(platform::code(error))});
  }
}

bool isSocket(HandleKind kind) {
  return kind == HandleKind::kListeningSocket || kind == HandleKind::kUnconnectedSocket ||
         kind == HandleKind::kDatagramSocket || kind == HandleKind::kOtherSocket;
}

std::string_view kindOf(HandleKind kind) {
  switch (kind) {
    case HandleKind::kListeningSocket:
      return kKindListeningSocket;
    case HandleKind::kUnconnectedSocket:
      return kKindUnconnectedSocket;
    case HandleKind::kDatagramSocket:
      return kKindDatagramSocket;
    case HandleKind::kOtherSocket:
      return kKindOtherSocket;
    case HandleKind::kFile:
      return kKindFile;
    case HandleKind::kDirectory:
      return kKindDirectory;
    case HandleKind::kPipe:
      return kKindPipe;
    case HandleKind::kTerminal:
      return kKindTerminal;
    case HandleKind::kCharacterDevice:
      return kKindCharacterDevice;
    case HandleKind::kBlockDevice:
      return kKindBlockDevice;
    default:
      return kKindOther;
  }
}

// The drop file read and turned into the door's options, the caller noted for the log as the
// door would log him; a refusal's exit code, or none.
std::optional<int> readTheDropFile(platform::Platform& platform, const LauncherOptions& options,
                                   common::RunLog& log, DropFormat& format, DoorArgs& door) {
  const std::string& path = options.drop_path;
  std::optional<DropFormat> named = dropFormatOf(path);
  if (!named) return fail(platform, fillText(kFormatUnknown, {path, dropFormatNames()}));
  format = *named;
  std::string text;
  DosError read = readDropFile(platform.files, path, lastLineUsed(format, options.use_alias), text);
  if (!platform::ok(read)) {
    return fail(platform, fillText(kCannotRead, {path, readFailure(platform.files, path, read)}));
  }
  door = doorArgsFromDropFile(format, text, options.use_alias);
  log.setCaller(common::normaliseUserName(door.caller_name), door.node);
  if (!door.ok) return fail(platform, fillText(kRefusedFile, {path}) + door.error);
  return std::nullopt;
}

// Comm type 2: the caller's socket, inherited from the BBS under the number of the handle's
// line, becomes the door's standard input and output (standard error stays the BBS's).
// Anything but an open socket of this process that is connected to its peer is refused.
std::optional<int> takeTheCallersLine(platform::Platform& platform, platform::Exec& exec,
                                      const std::string& path, DropFormat format, int handle) {
  const std::string refused = fillText(kRefusedFile, {path});
  const std::string line = std::to_string(dropFormatRow(format).handle);
  const std::string number = std::to_string(handle);
  HandleKind kind = exec.handleKind(handle);
  if (kind == HandleKind::kNotOpen) {
    return fail(platform, refused + fillText(kHandleNotOpen, {line, number}));
  }
  if (kind != HandleKind::kSocket) {
    return fail(platform, refused + fillText(isSocket(kind) ? kHandleNoCaller : kHandleNotASocket,
                                             {line, number, kindOf(kind)}));
  }
  platform::ExecResult taken = exec.takeCallerLine(handle);
  if (!taken.ok())
    return fail(platform, refused + fillText(kCannotTakeLine, {number, taken.reason}));
  return std::nullopt;
}

// The door's environment: the caller's page length tells it the caller's height, the
// character set its locale.
std::optional<int> setTheDoorsEnvironment(platform::Platform& platform, platform::Exec& exec,
                                          const DoorArgs& door, const LauncherOptions& options) {
  if (door.page_length) {
    platform::ExecResult set = exec.setEnvironment("LINES", std::to_string(*door.page_length));
    if (!set.ok()) return fail(platform, fillText(kCannotSetLines, {set.reason}));
  }
  if (auto locale = localeFor(options.charset)) {
    platform::ExecResult set = exec.setEnvironment("LC_ALL", *locale);
    if (!set.ok()) return fail(platform, fillText(kCannotSetLocale, {set.reason}));
  }
  return std::nullopt;
}

// HUEWARD's command line: the caller's options, /I of --idle, then the words for the door.
std::vector<std::string> doorCommandLine(const std::string& door_path, const DoorArgs& door,
                                         const LauncherOptions& options) {
  std::vector<std::string> argv = {door_path};
  argv.insert(argv.end(), door.args.begin(), door.args.end());
  if (options.idle_minutes) argv.push_back("/I" + std::to_string(*options.idle_minutes));
  argv.insert(argv.end(), options.extra.begin(), options.extra.end());
  return argv;
}

}  // namespace

int runLauncher(platform::Platform& platform, platform::Exec& exec,
                const std::vector<std::string>& args) {
  // Memory that runs out anywhere: the line, and the same words for HUEWARD.LOG.
  platform.end.setOutOfMemoryEnd([&platform] {
    platform.machine.writeError(kOutOfMemoryLine);
    platform.end.halt(1, kOutOfMemory);
  });
  // Only a refusal is a line of the log: a door that starts writes its own.
  common::RunLog log(platform, kProgram, common::RunLogEnds::kWithReason);
  platform::Machine& machine = platform.machine;
  const std::vector<std::string> words(args.empty() ? args.end() : args.begin() + 1, args.end());
  ParsedArgs parsed = parseLauncherArgs(words);
  if (parsed.kind == ParsedArgs::Help) {
    machine.writeOutput(usageText());
    return 0;
  }
  if (parsed.kind == ParsedArgs::Error) {
    fail(platform, parsed.error);
    machine.writeError(usageText());
    return 1;
  }
  const LauncherOptions& options = parsed.options;
  DropFormat format = DropFormat::DoorSys;
  DoorArgs door;
  if (auto refused = readTheDropFile(platform, options, log, format, door)) return *refused;
  if (door.socket_handle) {
    auto refused =
        takeTheCallersLine(platform, exec, options.drop_path, format, *door.socket_handle);
    if (refused) return *refused;
  }
  // The caller's line is where it stays: the caller is told there.
  if (!door.ansi && !options.force_ansi) {
    machine.writeOutput(kNoAnsiMessage);
    platform.end.setMessage(kNoAnsiEnding);
    return 0;
  }
  if (auto refused = setTheDoorsEnvironment(platform, exec, door, options)) return *refused;
  // The HUEWARD in the directory of the running program file.
  const std::string directory = machine.programDirectory();
  const std::string door_path = directory + "HUEWARD";
  platform::ExecResult started = exec.replace(door_path, doorCommandLine(door_path, door, options));
  return fail(platform, fillText(kCannotStart, {directory, started.reason}));
}

}  // namespace launcher
