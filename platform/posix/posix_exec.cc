/*
 * Tells what kind of object a descriptor is, puts a caller's line on standard input and output,
 * and replaces the running program with another. The steps build on process state that execv()
 * carries over, so the line and the environment have to be set before replace() is called. System
 * call failures come back as a DOS error with the system's text for it.
 */
#include "platform/posix/posix_exec.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/posix/posix_files.h"
#include "platform/posix/posix_machine.h"
#include "platform/posix/posix_platform.h"

namespace platform::posix {

namespace {

ExecResult failure(int error_number) {
  return {dosErrorFromErrno(error_number), std::strerror(error_number)};
}

// A socket as the caller's line must be a stream with a peer: a listening socket, one never
// connected (or no longer: reset) and a datagram socket are no caller.
HandleKind socketKind(int handle) {
  int type = 0;
  socklen_t length = sizeof type;
  if (::getsockopt(handle, SOL_SOCKET, SO_TYPE, &type, &length) != 0) return HandleKind::kOther;
  if (type == SOCK_DGRAM) return HandleKind::kDatagramSocket;
  if (type != SOCK_STREAM) return HandleKind::kOtherSocket;
  int listening = 0;
  length = sizeof listening;
  // When this query fails, the peer test below decides alone.
  if (::getsockopt(handle, SOL_SOCKET, SO_ACCEPTCONN, &listening, &length) == 0 && listening) {
    return HandleKind::kListeningSocket;
  }
  struct sockaddr_storage peer;
  socklen_t peer_length = sizeof peer;
  // Only success matters here; the peer's address is dropped.
  if (::getpeername(handle, reinterpret_cast<struct sockaddr*>(&peer), &peer_length) != 0) {
    return HandleKind::kUnconnectedSocket;
  }
  return HandleKind::kSocket;
}

}  // namespace

HandleKind PosixExec::handleKind(int handle) {
  struct stat st;
  if (handle < 0 || ::fstat(handle, &st) != 0) {
    // A negative handle never reaches fstat(), so errno is consulted only after a real failure.
    // Any error but EBADF means the descriptor exists but its kind is unknown.
    return handle < 0 || errno == EBADF ? HandleKind::kNotOpen : HandleKind::kOther;
  }
  if (S_ISSOCK(st.st_mode)) return socketKind(handle);
  if (S_ISREG(st.st_mode)) return HandleKind::kFile;
  if (S_ISDIR(st.st_mode)) return HandleKind::kDirectory;
  if (S_ISFIFO(st.st_mode)) return HandleKind::kPipe;
  if (S_ISCHR(st.st_mode)) {
    return ::isatty(handle) ? HandleKind::kTerminal : HandleKind::kCharacterDevice;
  }
  if (S_ISBLK(st.st_mode)) return HandleKind::kBlockDevice;
  return HandleKind::kOther;
}

ExecResult PosixExec::takeCallerLine(int handle) {
  for (int stream : {STDIN_FILENO, STDOUT_FILENO}) {
    // Handle 0 already is standard input, so only standard output is replaced; for handle 1 it is
    // the other way round.
    if (handle == stream) continue;
    int got;
    while ((got = ::dup2(handle, stream)) < 0 && errno == EINTR) {
    }
    if (got < 0) return failure(errno);
  }
  // The two copies keep the line open, so the original is surplus; descriptors 0 to 2 stay, being
  // standard streams themselves.
  if (handle > STDERR_FILENO) ::close(handle);
  if (machine_ != nullptr) machine_->standardStreamsReplaced();
  return {};
}

ExecResult PosixExec::setEnvironment(std::string_view name, std::string_view value) {
  // The views need not end in a null byte, so both are copied into strings first. The final 1
  // overwrites a value already set.
  if (::setenv(std::string(name).c_str(), std::string(value).c_str(), 1) != 0) {
    return failure(errno);
  }
  return {};
}

ExecResult PosixExec::replace(const std::string& path, const std::vector<std::string>& args) {
  // argv takes pointers to writable characters, hence the copy. They point into words, which must
  // not change or go away before execv(). The first of args becomes the new program's argv[0];
  // path only says what to run.
  std::vector<std::string> words = args;
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  // An ignored signal stays ignored across execv(), so the defaults must be put back by hand
  // before it.
  struct sigaction defaults {};
  defaults.sa_handler = SIG_DFL;
  sigemptyset(&defaults.sa_mask);
  struct sigaction pipe_before {
  }, size_before{};
  ::sigaction(SIGPIPE, &defaults, &pipe_before);
  ::sigaction(SIGXFSZ, &defaults, &size_before);
  ::execv(path.c_str(), argv.data());
  // Saved at once, since the sigaction() calls below may change errno.
  int error = errno;
  // Still here: this program goes on as it was.
  ::sigaction(SIGPIPE, &pipe_before, nullptr);
  ::sigaction(SIGXFSZ, &size_before, nullptr);
  return failure(error);
}

int posixExecToolMain(int argc, char** argv, const ExecRunFunction& run,
                      const OutOfMemoryEnd& memory_end) {
  return posixToolMain(
      argc, argv,
      [&](Platform& platform, const std::vector<std::string>& args) {
        // The bundle's machine is a PosixMachine; it is told when the caller's line is taken.
        PosixExec exec(dynamic_cast<PosixMachine*>(&platform.machine));
        // exec lives only for this call, so run must not keep a reference to it after returning.
        return run(platform, exec, args);
      },
      memory_end);
}

}  // namespace platform::posix
