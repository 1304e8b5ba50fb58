#include "tests/support/process.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "tests/support/pty.h"
#include "tests/support/temp_dir.h"

extern char** environ;

namespace hue_test_support {

namespace {

using Clock = std::chrono::steady_clock;

void closeIfOpen(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// A pipe whose two ends are closed when a program is started, so that no other child keeps
// an end open.
void makePipe(int ends[2]) {
  if (::pipe2(ends, O_CLOEXEC) != 0) {
    throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
  }
}

// What the child does with one standard stream, prepared before the fork.
struct Plan {
  Stream::Kind kind = Stream::Kind::kInherit;
  int source = -1;  // the descriptor to put in place (a pipe end, a descriptor of ours)
  std::string path;
  int flags = 0;
};

// In the child: the stream in place as descriptor target; false when a file cannot be opened.
bool apply(const Plan& p, int target, int out_target) {
  int fd = -1;
  switch (p.kind) {
    case Stream::Kind::kInherit:
      return true;
    case Stream::Kind::kClosed:
      ::close(target);
      return true;
    case Stream::Kind::kNull:
      fd = ::open("/dev/null", O_RDWR);
      break;
    case Stream::Kind::kFile:
      fd = ::open(p.path.c_str(), p.flags, 0644);
      break;
    case Stream::Kind::kOutput:
      return ::dup2(out_target, target) >= 0;
    case Stream::Kind::kPipe:
    case Stream::Kind::kClosedPipe:
    case Stream::Kind::kDescriptor:
      fd = p.source;
      break;
  }
  if (fd < 0) return false;
  if (fd == target) return ::fcntl(fd, F_SETFD, 0) == 0;
  return ::dup2(fd, target) >= 0;
}

std::vector<std::string> environmentFor(const Launch& l) {
  std::map<std::string, std::string> vars;
  for (char** e = environ; e && *e; ++e) {
    std::string entry = *e;
    size_t eq = entry.find('=');
    if (eq != std::string::npos) vars[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  for (const auto& name : l.unset_env) vars.erase(name);
  for (const auto& [k, v] : l.env) vars[k] = v;
  std::vector<std::string> out;
  for (const auto& [k, v] : vars) out.push_back(k + "=" + v);
  return out;
}

std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (std::string& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// Sets the soft limit of a resource of process pid (0: this one), to at most the hard one.
// Safe after a fork.
bool setLimit(pid_t pid, const ResourceLimit& limit) {
  struct rlimit now {};
  if (::prlimit(pid, static_cast<__rlimit_resource>(limit.resource), nullptr, &now) != 0) {
    return false;
  }
  now.rlim_cur = static_cast<rlim_t>(limit.value);
  if (now.rlim_max != RLIM_INFINITY && now.rlim_max < now.rlim_cur) now.rlim_cur = now.rlim_max;
  return ::prlimit(pid, static_cast<__rlimit_resource>(limit.resource), &now, nullptr) == 0;
}

// Reads what fd has within wait_ms into text; false once it is closed (or fails).
bool readInto(int fd, std::string& text, int wait_ms) {
  struct pollfd p = {fd, POLLIN, 0};
  int ready = ::poll(&p, 1, wait_ms);
  if (ready < 0) return errno == EINTR;
  if (ready == 0) return true;
  char buffer[4096];
  ssize_t n = ::read(fd, buffer, sizeof buffer);
  if (n < 0) return errno == EINTR || errno == EAGAIN;
  if (n == 0) return false;
  text.append(buffer, static_cast<size_t>(n));
  return true;
}

}  // namespace

bool Process::limit(const ResourceLimit& limit) {
  return pid_ > 0 && !reaped_ && setLimit(pid_, limit);
}

int exitStatusOf(int wait_status) {
  if (WIFEXITED(wait_status)) return WEXITSTATUS(wait_status);
  if (WIFSIGNALED(wait_status)) return 128 + WTERMSIG(wait_status);
  return -1;
}

Process::Process(const Launch& l) {
  ::signal(SIGPIPE, SIG_IGN);
  if (l.argv.empty() && !l.body) throw std::runtime_error("nothing to start");
  std::vector<std::string> args = l.argv, env = environmentFor(l);
  std::vector<char*> argv = pointers(args), envp = pointers(env);

  Plan in, out, err;
  int in_pipe[2] = {-1, -1}, out_pipe[2] = {-1, -1}, err_pipe[2] = {-1, -1};
  int slave = -1;
  auto prepare = [&](const Stream& s, Plan& p, int pipe_ends[2], bool reading) {
    p.kind = s.kind;
    p.path = s.path;
    p.flags = reading ? O_RDONLY : O_WRONLY | O_CREAT | O_TRUNC;
    if (s.kind == Stream::Kind::kPipe || s.kind == Stream::Kind::kClosedPipe) {
      makePipe(pipe_ends);
      p.source = reading ? pipe_ends[0] : pipe_ends[1];
    } else if (s.kind == Stream::Kind::kDescriptor) {
      p.source = s.fd;
    }
  };
  if (l.pty) {
    openPtyPair(l.pty->rows, l.pty->cols, master_, slave);
    in = Plan{Stream::Kind::kDescriptor, slave, {}, 0};
    out = in;
    if (l.err.kind == Stream::Kind::kOutput) {
      err = in;
    } else {
      prepare(l.err, err, err_pipe, false);
    }
  } else {
    prepare(l.in, in, in_pipe, true);
    prepare(l.out, out, out_pipe, false);
    prepare(l.err, err, err_pipe, false);
  }
  if (l.out.kind == Stream::Kind::kClosedPipe) closeIfOpen(out_pipe[0]);
  if (l.err.kind == Stream::Kind::kClosedPipe) closeIfOpen(err_pipe[0]);
  const char* cwd = l.cwd.empty() ? nullptr : l.cwd.c_str();
  std::vector<unsigned> kept;  // the inherited descriptors, in order
  for (const auto& [from, to] : l.inherit) kept.push_back(static_cast<unsigned>(to));
  std::sort(kept.begin(), kept.end());

  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
  if (pid_ == 0) {
    if (l.pty) {
      ::setsid();
      if (::ioctl(slave, TIOCSCTTY, 0) != 0) ::_exit(126);
    }
    if (!apply(in, 0, 1) || !apply(out, 1, 1) || !apply(err, 2, 1)) ::_exit(126);
    for (const auto& [from, to] : l.inherit) {
      if (from != to && ::dup2(from, to) < 0) ::_exit(126);
      if (::fcntl(to, F_SETFD, 0) != 0) ::_exit(126);
    }
    if (cwd != nullptr && ::chdir(cwd) != 0) ::_exit(126);
    if (l.only_given_descriptors) {
      unsigned from = 3;
      for (unsigned keep : kept) {
        if (keep > from) ::close_range(from, keep - 1, 0);
        from = std::max(from, keep + 1);
      }
      ::close_range(from, ~0U, 0);
    }
    for (const ResourceLimit& limit : l.limits) {
      if (!setLimit(0, limit)) ::_exit(126);
    }
    // SIGPIPE as a program usually finds it (this process ignores it).
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    ::sigaction(SIGPIPE, &default_action, nullptr);
    if (l.pty && l.pty->as_job) {
      // The shell: the job gets a process group of its own and the terminal; the shell waits.
      pid_t job = ::fork();
      if (job < 0) ::_exit(126);
      if (job > 0) {
        ::setpgid(job, job);
        int status = 0;
        while (::waitpid(job, &status, 0) < 0 && errno == EINTR) {
        }
        ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
      }
      ::setpgid(0, 0);
      sigset_t ttou, old;
      sigemptyset(&ttou);
      sigaddset(&ttou, SIGTTOU);
      ::sigprocmask(SIG_BLOCK, &ttou, &old);
      ::tcsetpgrp(0, ::getpid());
      ::sigprocmask(SIG_SETMASK, &old, nullptr);
    }
    if (l.body) {
      // No exec closes the descriptors of this process here: a terminal or a pipe of the test
      // must not stay open through the child.
      if (l.inherit.empty() && ::close_range(3, ~0U, 0) != 0) {
        for (int fd = 3; fd < 1024; ++fd) ::close(fd);
      }
      ::_exit(l.body());
    }
    if (l.search_path) {
      ::execvpe(argv[0], argv.data(), envp.data());
    } else {
      ::execve(argv[0], argv.data(), envp.data());
    }
    ::_exit(127);
  }
  closeIfOpen(slave);
  closeIfOpen(in_pipe[0]);
  closeIfOpen(out_pipe[1]);
  closeIfOpen(err_pipe[1]);
  input_ = in_pipe[1];
  output_fd_ = out_pipe[0];
  error_fd_ = err_pipe[0];
}

Process::~Process() {
  closeIfOpen(input_);
  closeIfOpen(output_fd_);
  closeIfOpen(error_fd_);
  closeIfOpen(master_);
  if (pid_ > 0 && !reaped_) {
    ::kill(pid_, SIGKILL);
    if (!abandoned_) ::waitpid(pid_, nullptr, 0);
  }
}

bool Process::write(std::string_view bytes) {
  int fd = master_ >= 0 ? master_ : input_;
  if (fd < 0) return false;
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

void Process::closeInput() {
  closeIfOpen(input_);
}

void Process::waitInputDrained() {
  while (input_ >= 0) {
    int pending = 0;
    if (::ioctl(input_, FIONREAD, &pending) != 0 || pending == 0) return;
    ::usleep(1000);
  }
}

void Process::hangUp() {
  closeIfOpen(master_);
}

bool Process::readSome(std::string& chunk, int wait_ms) {
  int fd = master_ >= 0 ? master_ : output_fd_;
  if (fd < 0) return false;
  size_t before = chunk.size();
  bool open = readInto(fd, chunk, wait_ms);
  output_.append(chunk, before, std::string::npos);
  return open;
}

std::string Process::readLine(int guard_ms) {
  auto deadline = Clock::now() + std::chrono::milliseconds(guard_ms);
  for (;;) {
    size_t end = line_buffer_.find('\n');
    if (end != std::string::npos) {
      std::string line = line_buffer_.substr(0, end);
      line_buffer_.erase(0, end + 1);
      return line;
    }
    if (Clock::now() > deadline || !readSome(line_buffer_, 100)) {
      std::string rest = line_buffer_;
      line_buffer_.clear();
      return rest;
    }
  }
}

void Process::noteStatus(int wait_status) {
  reaped_ = true;
  status_ = exitStatusOf(wait_status);
  signal_ = WIFSIGNALED(wait_status) ? WTERMSIG(wait_status) : 0;
}

bool Process::exited() {
  if (reaped_) return true;
  int wait_status = 0;
  if (::waitpid(pid_, &wait_status, WNOHANG) == pid_) noteStatus(wait_status);
  return reaped_;
}

int Process::wait(int guard_ms) {
  closeInput();
  auto deadline = Clock::now() + std::chrono::milliseconds(guard_ms);
  int reading = master_ >= 0 ? master_ : output_fd_;
  while (reading >= 0 || error_fd_ >= 0) {
    if (Clock::now() > deadline) break;
    struct pollfd fds[2] = {{reading, POLLIN, 0}, {error_fd_, POLLIN, 0}};
    int ready = ::poll(fds, 2, 100);
    if (ready < 0 && errno != EINTR) break;
    if (ready <= 0) {
      // A child that ended while a descendant keeps the pipes open is done all the same.
      if (exited()) break;
      continue;
    }
    char buffer[4096];
    if (fds[0].revents != 0) {
      ssize_t n = ::read(reading, buffer, sizeof buffer);
      if (n > 0) {
        output_.append(buffer, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        if (reading == output_fd_) closeIfOpen(output_fd_);
        reading = -1;
      }
    }
    if (fds[1].revents != 0) {
      ssize_t n = ::read(error_fd_, buffer, sizeof buffer);
      if (n > 0) {
        error_.append(buffer, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        closeIfOpen(error_fd_);
      }
    }
  }
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return reap(static_cast<int>(std::max<int64_t>(left.count(), 0)));
}

bool Process::waitFor(int ms) {
  auto deadline = Clock::now() + std::chrono::milliseconds(ms);
  // A descriptor of the child that becomes readable when it ends: the wait ends at once then,
  // with no polling in between (the benchmarks time whole runs through here).
  int pidfd = reaped_ ? -1 : static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
  while (!exited()) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) break;
    if (pidfd >= 0) {
      struct pollfd p = {pidfd, POLLIN, 0};
      ::poll(&p, 1, static_cast<int>(std::min<int64_t>(left.count(), 1000)));
    } else {
      ::usleep(2000);
    }
  }
  if (pidfd >= 0) ::close(pidfd);
  return reaped_;
}

int Process::reap(int guard_ms) {
  if (!waitFor(guard_ms)) {
    guard_expired_ = true;
    ::kill(pid_, SIGKILL);
    int wait_status = 0;
    ::waitpid(pid_, &wait_status, 0);
    noteStatus(wait_status);
  }
  return status_;
}

Result run(const Launch& launch, std::string_view input, int guard_ms) {
  Process p(launch);
  if (!input.empty()) p.write(input);
  Result r;
  r.code = p.wait(guard_ms);
  r.signal = p.signal();
  r.output = p.output();
  r.error = p.error();
  return r;
}

std::string binDir() {
  const char* bin = std::getenv("HUE_BIN");
  return bin ? bin : "build/bin";
}

std::string program(std::string_view name) {
  return binDir() + "/" + std::string(name);
}

void makeHost(const std::string& dir, const std::vector<std::string>& options) {
  Launch l;
  l.argv = {program("hue-mkhost")};
  l.argv.insert(l.argv.end(), options.begin(), options.end());
  l.argv.push_back(dir);
  Result r = run(l);
  if (r.code != 0) throw std::runtime_error("hue-mkhost failed: " + r.output);
}

void makeDoorDir(const std::string& dir, const std::vector<std::string>& programs,
                 std::string_view config_text) {
  namespace fs = std::filesystem;
  fs::create_directories(dir);
  for (const std::string& name : programs) {
    fs::path to = fs::path(dir) / name;
    fs::copy_file(program(name), to, fs::copy_options::overwrite_existing);
    fs::permissions(to, fs::perms::owner_all, fs::perm_options::add);
  }
  if (!config_text.empty()) writeText(dir + "/HUEWARD.CFG", config_text);
}

}  // namespace hue_test_support
