#include "launcher/launcher.h"

#include "common/options.h"
#include "common/run_log.h"
#include "launcher/drop_file.h"
#include "launcher/launcher_options.h"
#include "platform/error_codes.h"

namespace launcher {

namespace {

using platform::DosError;
using platform::HandleKind;

constexpr const char* kProgram = "hueward-door";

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
      return "No such file or directory";
    case DosError::kPathNotFound:
      return "Not a directory";
    case DosError::kTooManyOpenFiles:
      return "Too many open files";
    case DosError::kOutOfMemory:
      return "Cannot allocate memory";
    case DosError::kReadFault:
      return "Input/output error";
    case DosError::kLockViolation:
      return "locked by another program";
    case DosError::kAccessDenied: {
      // A directory, anything else that is no regular file (a FIFO, a device: refused before
      // a byte is read, never waited on), or a file this user may not read.
      platform::FoundFile found;
      const uint8_t any = platform::kAttrDirectory | platform::kAttrReadOnly |
                          platform::kAttrHidden | platform::kAttrSystem | platform::kAttrArchive;
      if (!platform::ok(files.findFirst(path, any, found))) return "not a regular file";
      return (found.attr & platform::kAttrDirectory) ? "Is a directory" : "Permission denied";
    }
    default:
      // Any rarer failure in the words of the one table of codes.
      return std::string(platform::errorCodeText(platform::code(error)).meaning) + " (code " +
             std::to_string(platform::code(error)) + ")";
  }
}

bool isSocket(HandleKind kind) {
  return kind == HandleKind::kListeningSocket || kind == HandleKind::kUnconnectedSocket ||
         kind == HandleKind::kDatagramSocket || kind == HandleKind::kOtherSocket;
}

const char* kindOf(HandleKind kind) {
  switch (kind) {
    case HandleKind::kListeningSocket:
      return "a listening socket";
    case HandleKind::kUnconnectedSocket:
      return "an unconnected socket";
    case HandleKind::kDatagramSocket:
      return "a datagram socket";
    case HandleKind::kOtherSocket:
      return "a socket that is no stream";
    case HandleKind::kFile:
      return "a file";
    case HandleKind::kDirectory:
      return "a directory";
    case HandleKind::kPipe:
      return "a pipe";
    case HandleKind::kTerminal:
      return "a terminal";
    case HandleKind::kCharacterDevice:
      return "a character device";
    case HandleKind::kBlockDevice:
      return "a block device";
    default:
      return "something else";
  }
}

}  // namespace

int runLauncher(platform::Platform& platform, platform::Exec& exec,
                const std::vector<std::string>& args) {
  // Memory that runs out anywhere: the line, and the same words for HUEWARD.LOG.
  platform.end.setOutOfMemoryEnd([&platform] {
    std::string_view line = kOutOfMemoryLine;
    platform.machine.writeError(line);
    platform.end.halt(1, line.substr(std::string_view(kProgram).size() + 2));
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
  const std::string& drop_path = options.drop_path;

  auto format = dropFormatOf(drop_path);
  if (!format) {
    return fail(platform, "cannot tell the format of the drop file " + drop_path +
                              " from its name (" + dropFormatNames() + ", in any case)");
  }
  std::string text;
  DosError read =
      readDropFile(platform.files, drop_path, lastLineUsed(*format, options.use_alias), text);
  if (!platform::ok(read)) {
    return fail(platform, "cannot read the drop file " + drop_path + ": " +
                              readFailure(platform.files, drop_path, read));
  }
  DoorArgs door = doorArgsFromDropFile(*format, text, options.use_alias);
  // The caller as the door would log him.
  log.setCaller(common::normaliseUserName(door.caller_name), door.node);
  if (!door.ok) return fail(platform, "drop file " + drop_path + ": " + door.error);

  // The HUEWARD in the directory of the running program file.
  const std::string door_path = machine.programDirectory() + "HUEWARD";
  std::vector<std::string> door_argv = {door_path};
  door_argv.insert(door_argv.end(), door.args.begin(), door.args.end());
  if (options.idle_minutes) door_argv.push_back("/I" + std::to_string(*options.idle_minutes));
  door_argv.insert(door_argv.end(), options.extra.begin(), options.extra.end());

  // DOOR32.SYS comm type 2: the caller's socket, inherited from the BBS under the number of
  // line 2, becomes the door's standard input and output (standard error stays the BBS's).
  // Anything but an open socket of this process is refused.
  if (door.socket_handle) {
    const int handle = *door.socket_handle;
    const std::string named = "line 2 (the socket handle) is " + std::to_string(handle);
    HandleKind kind = exec.handleKind(handle);
    if (kind == HandleKind::kNotOpen) {
      return fail(platform, "drop file " + drop_path + ": " + named +
                                ", which is not an open handle of this process");
    }
    if (kind != HandleKind::kSocket) {
      return fail(platform,
                  "drop file " + drop_path + ": " + named + ", " + kindOf(kind) +
                      (isSocket(kind) ? ", not a caller's connection" : ", not a socket"));
    }
    platform::ExecResult taken = exec.takeCallerLine(handle);
    if (!taken.ok()) {
      return fail(platform, "drop file " + drop_path + ": cannot make handle " +
                                std::to_string(handle) +
                                " the door's standard input and output: " + taken.reason);
    }
  }
  // The caller's line is where it stays: the caller is told there.
  if (!door.ansi && !options.force_ansi) {
    machine.writeOutput(kNoAnsiMessage);
    platform.end.setMessage(kNoAnsiEnding);
    return 0;
  }
  // The caller's page length tells the door the caller's height.
  if (door.page_length) {
    platform::ExecResult set = exec.setEnvironment("LINES", std::to_string(*door.page_length));
    if (!set.ok()) return fail(platform, "cannot set LINES: " + set.reason);
  }
  if (auto locale = localeFor(options.charset)) {
    platform::ExecResult set = exec.setEnvironment("LC_ALL", *locale);
    if (!set.ok()) return fail(platform, "cannot set LC_ALL: " + set.reason);
  }
  platform::ExecResult started = exec.replace(door_path, door_argv);
  return fail(platform, "cannot start " + door_path + ": " + started.reason);
}

}  // namespace launcher
