#include "platform/posix/posix_machine.h"

#include <limits.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "platform/posix/posix_files.h"

extern char** environ;

namespace platform::posix {

PosixMachine::PosixMachine(std::string argv0, StandardStreamsOwner* owner, int in_fd, int out_fd,
                           int err_fd)
    : argv0_(std::move(argv0)),
      owner_(owner ? *owner : none_),
      in_fd_(in_fd),
      out_fd_(out_fd),
      err_fd_(err_fd) {}

std::optional<std::string> PosixMachine::environment(std::string_view name) {
  const char* value = ::getenv(std::string(name).c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::string PosixMachine::programPath() {
  std::vector<char> buffer(PATH_MAX + 1);
  ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  if (n > 0) return std::string(buffer.data(), static_cast<size_t>(n));
  // Without /proc: the name as started, made absolute when it names a file by its path.
  if (argv0_.find('/') != std::string::npos) {
    if (char* real = ::realpath(argv0_.c_str(), nullptr)) {
      std::string path(real);
      ::free(real);
      return path;
    }
  }
  return argv0_;
}

int PosixMachine::runCommand(std::string_view line) {
  // Everything the start needs is made before the terminal is handed over, so that memory
  // that runs out here ends the program with its terminal still its own.
  std::optional<std::string> comspec = environment("COMSPEC");
  std::string interpreter = comspec && !comspec->empty() ? *comspec : std::string("/bin/sh");
  std::string command(line);
  std::string dash_c = "-c";
  char* args[] = {interpreter.data(), dash_c.data(), command.data(), nullptr};
  owner_.beforeCommand();

  // The interpreter starts with the signals as a shell expects them: SIGPIPE and SIGXFSZ
  // (ignored here) and the handled ones back at their defaults, nothing blocked.
  posix_spawnattr_t attr;
  ::posix_spawnattr_init(&attr);
  sigset_t defaults, none;
  sigemptyset(&defaults);
  for (int sig : {SIGPIPE, SIGXFSZ, SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&defaults, sig);
  sigemptyset(&none);
  ::posix_spawnattr_setsigdefault(&attr, &defaults);
  ::posix_spawnattr_setsigmask(&attr, &none);
  ::posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  pid_t child = -1;
  // A name without a slash is looked up on PATH, as a shell would.
  int failed = interpreter.find('/') != std::string::npos
                   ? ::posix_spawn(&child, interpreter.c_str(), nullptr, &attr, args, environ)
                   : ::posix_spawnp(&child, interpreter.c_str(), nullptr, &attr, args, environ);
  ::posix_spawnattr_destroy(&attr);
  // The interpreter's exit status as a shell reports it: 127 when it could not be started,
  // 128 plus the signal's number when a signal ended it.
  int result = kNotStarted;
  if (failed == 0) {
    int status = 0;
    pid_t got;
    while ((got = ::waitpid(child, &status, 0)) < 0 && errno == EINTR) {
    }
    if (got == child && WIFEXITED(status)) {
      result = WEXITSTATUS(status);
    } else if (got == child && WIFSIGNALED(status)) {
      result = 128 + WTERMSIG(status);
    }
  }
  owner_.afterCommand(result);
  return result;
}

DosError PosixMachine::writeAll(int fd, std::string_view text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n == 0) return DosError::kShortWrite;
    if (errno == EINTR) continue;
    return dosErrorFromErrno(errno, IoDirection::kWrite);
  }
  return DosError::kNone;
}

DosError PosixMachine::writeOutput(std::string_view text) {
  if (closed_at_start_[1]) return DosError::kInvalidHandle;
  return writeAll(out_fd_, text);
}

DosError PosixMachine::writeError(std::string_view text) {
  if (closed_at_start_[2]) return DosError::kInvalidHandle;
  return writeAll(err_fd_, text);
}

DosError PosixMachine::readInput(std::span<uint8_t> buffer, size_t& got) {
  got = 0;
  if (standard_files_closed_) return DosError::kFileNotOpen;
  if (closed_at_start_[0]) return DosError::kInvalidHandle;
  if (buffer.empty()) return DosError::kNone;
  for (;;) {
    ssize_t n = ::read(in_fd_, buffer.data(), buffer.size());
    if (n >= 0) {
      got = static_cast<size_t>(n);
      return DosError::kNone;
    }
    if (errno == EINTR) continue;
    return dosErrorFromErrno(errno, IoDirection::kRead);
  }
}

void PosixMachine::closeStandardFiles() {
  // Output is never buffered here; whatever the C library may hold goes out now. The
  // descriptors stay open, so that the run-time error line still reaches standard output.
  std::fflush(nullptr);
  owner_.beforeClosingStandardFiles();
  standard_files_closed_ = true;
}

}  // namespace platform::posix
