// hueward-door: reads the drop file the BBS wrote and replaces itself with the HUEWARD in its
// own directory, started with the caller's options. The launcher is a thin program outside the
// door itself, so its system calls (the environment, the caller's socket, the program's own
// path and the exec) stay here; everything else is in drop_file.cc.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "launcher/drop_file.h"
#include "platform/posix/standard_streams.h"

namespace {

constexpr const char* kProgram = "hueward-door";

int fail(const std::string& message) {
  std::fprintf(stderr, "%s: %s\n", kProgram, message.c_str());
  return 1;
}

// The drop file is opened so that a FIFO or a device in its place cannot hold the launcher up:
// anything but a regular file is refused before a byte is read.
bool readWholeFile(const std::string& path, std::string& text, std::string& error) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    error = std::strerror(errno);
    return false;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    error = S_ISDIR(st.st_mode) ? std::strerror(EISDIR) : "not a regular file";
    ::close(fd);
    return false;
  }
  char buffer[4096];
  for (;;) {
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got > 0) {
      text.append(buffer, static_cast<size_t>(got));
    } else if (got == 0) {
      break;
    } else if (errno != EINTR) {
      error = std::strerror(errno);
      ::close(fd);
      return false;
    }
  }
  ::close(fd);
  return true;
}

std::string kindOf(int handle, const struct stat& st) {
  if (S_ISREG(st.st_mode)) return "a file";
  if (S_ISDIR(st.st_mode)) return "a directory";
  if (S_ISFIFO(st.st_mode)) return "a pipe";
  if (S_ISCHR(st.st_mode)) return ::isatty(handle) ? "a terminal" : "a character device";
  if (S_ISBLK(st.st_mode)) return "a block device";
  return "something else";
}

// DOOR32.SYS comm type 2: the caller's socket, inherited from the BBS under the number of
// line 2, becomes the door's standard input and output (standard error stays the BBS's).
// Anything but an open socket of this process is refused.
bool takeOverSocket(int handle, std::string& error) {
  const std::string named = "line 2 (the socket handle) is " + std::to_string(handle);
  struct stat st;
  if (::fstat(handle, &st) != 0) {
    error = errno == EBADF ? named + ", which is not an open handle of this process"
                           : named + ": " + std::strerror(errno);
    return false;
  }
  if (!S_ISSOCK(st.st_mode)) {
    error = named + ", " + kindOf(handle, st) + ", not a socket";
    return false;
  }
  for (int stream : {STDIN_FILENO, STDOUT_FILENO}) {
    if (handle != stream && ::dup2(handle, stream) < 0) {
      error = "cannot make handle " + std::to_string(handle) +
              " the door's standard input and output: " + std::strerror(errno);
      return false;
    }
  }
  if (handle > STDERR_FILENO) ::close(handle);
  return true;
}

// The directory of the running program file: /proc/self/exe, else argv[0].
std::filesystem::path ownDirectory(const char* argv0) {
  std::error_code ec;
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || self.empty()) self = std::filesystem::absolute(argv0, ec);
  return self.parent_path();
}

}  // namespace

int main(int argc, char** argv) {
  // Descriptors 0, 1 and 2 open (on /dev/null when closed) before the drop file is opened, so
  // that neither it nor anything HUEWARD opens becomes one of them.
  if (!platform::posix::ensureStandardDescriptors().ok) return 1;
  std::vector<std::string> args(argv + 1, argv + argc);
  launcher::ParsedArgs parsed = launcher::parseLauncherArgs(args);
  if (parsed.kind == launcher::ParsedArgs::Help) {
    std::fputs(launcher::usageText().c_str(), stdout);
    return 0;
  }
  if (parsed.kind == launcher::ParsedArgs::Error) {
    std::fprintf(stderr, "%s: %s\n", kProgram, parsed.error.c_str());
    std::fputs(launcher::usageText().c_str(), stderr);
    return 1;
  }
  const launcher::LauncherOptions& options = parsed.options;

  auto format = launcher::dropFormatOf(options.drop_path);
  if (!format) {
    return fail("cannot tell the format of the drop file " + options.drop_path +
                " from its name (DOOR.SYS, DOOR32.SYS or DORINFOn.DEF, in any case)");
  }
  std::string text, error;
  if (!readWholeFile(options.drop_path, text, error)) {
    return fail("cannot read the drop file " + options.drop_path + ": " + error);
  }
  launcher::DoorArgs door = launcher::doorArgsFromDropFile(*format, text, options.use_alias);
  if (!door.ok) return fail("drop file " + options.drop_path + ": " + door.error);

  const std::string door_path = (ownDirectory(argv[0]) / "HUEWARD").string();
  std::vector<std::string> door_argv = {door_path};
  door_argv.insert(door_argv.end(), door.args.begin(), door.args.end());
  door_argv.insert(door_argv.end(), options.extra.begin(), options.extra.end());

  if (door.socket_handle && !takeOverSocket(*door.socket_handle, error)) {
    return fail("drop file " + options.drop_path + ": " + error);
  }
  // The caller's page length tells the door the caller's height.
  if (door.page_length && ::setenv("LINES", std::to_string(*door.page_length).c_str(), 1) != 0) {
    return fail(std::string("cannot set LINES: ") + std::strerror(errno));
  }
  if (auto locale = launcher::localeFor(options.charset)) {
    if (::setenv("LC_ALL", locale->c_str(), 1) != 0) {
      return fail(std::string("cannot set LC_ALL: ") + std::strerror(errno));
    }
  }
  std::vector<char*> exec_argv;
  for (std::string& a : door_argv) exec_argv.push_back(a.data());
  exec_argv.push_back(nullptr);
  ::execv(door_path.c_str(), exec_argv.data());
  return fail("cannot start " + door_path + ": " + std::strerror(errno));
}
