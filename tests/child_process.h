#pragma once
// Running the real programs from tests: a child process with its own arguments, environment
// changes, working directory and standard input, its standard output captured.

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace hue_test_support {

// build/bin, from HUE_BIN (set by the test runner).
inline std::string binDir() {
  const char* bin = std::getenv("HUE_BIN");
  return bin ? bin : "build/bin";
}
inline std::string program(const std::string& name) {
  return binDir() + "/" + name;
}

struct Spawn {
  std::vector<std::string> argv;           // argv[0] is the program path
  std::map<std::string, std::string> env;  // variables set for the child
  std::vector<std::string> unset_env;      // variables removed for the child
  std::string cwd;                         // empty: the test's own
  std::optional<std::string> stdout_path;  // redirect standard output to this file
  bool stdout_closed_pipe = false;         // standard output a pipe nobody reads
};

// A started child whose standard input (a pipe) stays open until closeInput().
class Child {
 public:
  explicit Child(const Spawn& s) {
    signal(SIGPIPE, SIG_IGN);  // a child that ended early must not end the test
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) throw std::runtime_error("pipe");
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork");
    if (pid_ == 0) {
      dup2(in[0], 0);
      if (s.stdout_closed_pipe) {
        int broken[2];
        if (pipe(broken) != 0) _exit(126);
        close(broken[0]);
        dup2(broken[1], 1);
        close(broken[1]);
      } else if (s.stdout_path) {
        int fd = open(s.stdout_path->c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0) _exit(126);
        dup2(fd, 1);
        close(fd);
      } else {
        dup2(out[1], 1);
      }
      dup2(out[1], 2);
      close(in[0]);
      close(in[1]);
      close(out[0]);
      close(out[1]);
      for (const auto& name : s.unset_env) unsetenv(name.c_str());
      for (const auto& [k, v] : s.env) setenv(k.c_str(), v.c_str(), 1);
      if (!s.cwd.empty() && chdir(s.cwd.c_str()) != 0) _exit(126);
      std::vector<char*> args;
      for (const auto& a : s.argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      execv(args[0], args.data());
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    input_ = in[1];
    output_ = out[0];
  }
  ~Child() {
    closeInput();
    if (output_ >= 0) close(output_);
    if (pid_ > 0 && !waited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  void write(const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
      ssize_t n = ::write(input_, data.data() + done, data.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;  // the child closed its input
      done += static_cast<size_t>(n);
    }
  }
  // Waits until the child has read everything written so far.
  void waitInputDrained() {
    for (;;) {
      int pending = 0;
      if (ioctl(input_, FIONREAD, &pending) != 0 || pending == 0) return;
      usleep(1000);
    }
  }
  void closeInput() {
    if (input_ >= 0) close(input_);
    input_ = -1;
  }
  // True once the child has ended (it is reaped; wait() still gives its code).
  bool exited() {
    if (!waited_ && waitpid(pid_, &status_, WNOHANG) == pid_) waited_ = true;
    return waited_;
  }
  // Reads the output to its end and waits for the child; the exit code, or 128 + signal.
  int wait(std::string* output = nullptr) {
    closeInput();
    std::string text;
    char buffer[4096];
    for (;;) {
      ssize_t n = read(output_, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      text.append(buffer, static_cast<size_t>(n));
    }
    if (!waited_) waitpid(pid_, &status_, 0);
    waited_ = true;
    if (output) *output = text;
    return WIFEXITED(status_) ? WEXITSTATUS(status_) : 128 + WTERMSIG(status_);
  }

 private:
  pid_t pid_ = -1;
  int input_ = -1, output_ = -1;
  bool waited_ = false;
  int status_ = 0;
};

struct Result {
  int code = -1;
  std::string output;  // standard output and error together
};

inline Result run(const Spawn& s, const std::string& input = "") {
  Child child(s);
  child.write(input);
  Result r;
  r.code = child.wait(&r.output);
  return r;
}

// A temporary directory removed at the end of the test.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "hue-test-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp");
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

inline std::vector<uint8_t> readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// Lays out a host directory with hue-mkhost; extra are its options.
inline void makeHost(const std::string& dir, std::vector<std::string> extra = {}) {
  Spawn s;
  s.argv = {program("hue-mkhost")};
  s.argv.insert(s.argv.end(), extra.begin(), extra.end());
  s.argv.push_back(dir);
  Result r = run(s);
  if (r.code != 0) throw std::runtime_error("hue-mkhost failed: " + r.output);
}

}  // namespace hue_test_support
