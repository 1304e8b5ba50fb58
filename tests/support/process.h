#pragma once
// The one way tests, the stress tool, the screenshot tool and the benchmarks start a program:
// its arguments, environment changes, working directory, standard streams (pipes, files,
// /dev/null, descriptors of this process, closed), optionally a new pseudo-terminal as its
// controlling terminal, and further descriptors it inherits. Everything the child needs is
// prepared before the fork, so that the child only calls what is safe after a fork.
//
// Exit status, everywhere: the program's exit code, or 128 + the number of the signal that
// ended it (signal() tells which, when that matters).

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace hue_test_support {

// Where one standard stream of the child goes.
struct Stream {
  enum class Kind {
    kPipe,        // a pipe to this process (write() for standard input, output() and error())
    kNull,        // /dev/null
    kFile,        // the file at path: read from, or made anew and written
    kClosedPipe,  // a pipe whose other end is already closed (a reader that went away)
    kClosed,      // the descriptor is closed in the child
    kInherit,     // this process's own
    kDescriptor,  // a descriptor of this process
    kOutput,      // standard error only: wherever standard output goes
  };
  Kind kind = Kind::kPipe;
  std::string path{};
  int fd = -1;

  static Stream pipe() { return {Kind::kPipe, {}, -1}; }
  static Stream null() { return {Kind::kNull, {}, -1}; }
  static Stream file(std::string path) { return {Kind::kFile, std::move(path), -1}; }
  static Stream closedPipe() { return {Kind::kClosedPipe, {}, -1}; }
  static Stream closed() { return {Kind::kClosed, {}, -1}; }
  static Stream inherit() { return {Kind::kInherit, {}, -1}; }
  static Stream descriptor(int fd) { return {Kind::kDescriptor, {}, fd}; }
  static Stream output() { return {Kind::kOutput, {}, -1}; }
};

// A new pseudo-terminal for the child: its standard input and output (and standard error,
// unless that is given otherwise), its controlling terminal, in a session of its own.
struct PtyLaunch {
  int rows = 25, cols = 80;  // what the terminal reports (TIOCGWINSZ); 0 x 0: it does not know
  // The program runs as a job of a job-control shell: in a process group of its own, in the
  // foreground, with a parent in its session, so that SIGTSTP really stops it. The parent
  // ends as the job ended.
  bool as_job = false;
};

// A resource limit the child starts with (setrlimit): RLIMIT_FSIZE in bytes, RLIMIT_NOFILE in
// descriptors. The soft limit is set, to at most the hard one.
struct ResourceLimit {
  int resource;
  uint64_t value;
};

struct Launch {
  std::vector<std::string> argv{};  // argv[0] is the program: a path, or a name with search_path
  bool search_path = false;         // argv[0] looked up along PATH
  std::map<std::string, std::string> env{};  // set in the child
  std::vector<std::string> unset_env{};      // removed in the child
  std::string cwd{};                         // empty: this process's own
  Stream in = Stream::pipe();
  Stream out = Stream::pipe();
  Stream err = Stream::output();
  // Descriptors of this process the child gets under the given numbers (close-on-exec off).
  std::vector<std::pair<int, int>> inherit{};
  std::optional<PtyLaunch> pty{};
  // Set in the child just before the program starts (after its streams and descriptors).
  std::vector<ResourceLimit> limits{};
  // The program gets its standard streams and the inherited descriptors only: any other
  // descriptor this process got from its own parent (a build tool's, say) is closed, so that a
  // limit of open files counts from descriptor 3.
  bool only_given_descriptors = false;
  // Run in the forked child instead of a program, its result the exit code; the child keeps
  // no descriptor of this process but its standard streams (and the inherited ones). It must
  // keep to what is safe after a fork (no allocation when the test process has threads).
  std::function<int()> body{};
};

// The exit status from a wait status: the exit code, or 128 + the signal.
int exitStatusOf(int wait_status);

class Process {
 public:
  // Starts the child (with SIGPIPE at its default); throws std::runtime_error when it cannot be
  // started. SIGPIPE is ignored in this process from then on, so that a child that ended early
  // cannot end the caller.
  explicit Process(const Launch& launch);
  // A child still running is killed (SIGKILL) and reaped.
  ~Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  pid_t pid() const { return pid_; }
  // The pseudo-terminal's master side, -1 without one (or once hung up).
  int terminal() const { return master_; }

  // To standard input (the pipe or the terminal); false once the child no longer reads it.
  bool write(std::string_view bytes);
  void closeInput();
  // Waits until the child has read everything written to its input pipe so far.
  void waitInputDrained();
  // The terminal's master side closed: the caller hangs up.
  void hangUp();

  // One read of what the child sent (the terminal, else the output pipe) within wait_ms,
  // appended to chunk and to output(); false once that side is closed.
  bool readSome(std::string& chunk, int wait_ms);
  // One line of its output without the line end ("" at the end, or after guard_ms).
  std::string readLine(int guard_ms = 60'000);

  // True once the child has ended (reaped; wait() still gives its status).
  bool exited();
  // Closes standard input, reads the output and error pipes (and the terminal) to their end
  // and reaps the child; after guard_ms it is killed first. The exit status.
  int wait(int guard_ms = 60'000);
  // Only waits for the child to end (killed after guard_ms); reads nothing. The exit status.
  int reap(int guard_ms = 60'000);
  // Waits at most ms for the child to end (nothing killed); true once it has.
  bool waitFor(int ms);
  // A child that does not end even when killed (stuck in a file system that no longer
  // answers) is left alone from here on: it is not waited for when the object goes.
  void abandon() { abandoned_ = true; }
  // Sets a resource limit of the running child (prlimit), as ResourceLimit does at its start;
  // false when that is refused.
  bool limit(const ResourceLimit& limit);
  // The signal that ended the child, 0 when it exited.
  int signal() const { return signal_; }
  // The child was still running after wait()'s guard time and was killed.
  bool guardExpired() const { return guard_expired_; }

  const std::string& output() const { return output_; }
  const std::string& error() const { return error_; }

 private:
  void noteStatus(int wait_status);

  pid_t pid_ = -1;
  int input_ = -1, output_fd_ = -1, error_fd_ = -1, master_ = -1;
  bool reaped_ = false, guard_expired_ = false, abandoned_ = false;
  int status_ = -1, signal_ = 0;
  std::string output_, error_, line_buffer_;
};

struct Result {
  int code = -1;  // the exit status as above
  int signal = 0;
  std::string output, error;
};

// Starts the child, writes input to its standard input (when that is a pipe), closes it and
// waits (see Process::wait).
Result run(const Launch& launch, std::string_view input = {}, int guard_ms = 60'000);

// The programs of the build: $HUE_BIN (set by the test runner), else build/bin.
std::string binDir();
std::string program(std::string_view name);

// A host directory laid out by hue-mkhost with its options; throws when hue-mkhost fails.
void makeHost(const std::string& dir, const std::vector<std::string>& options = {});

// A door directory: copies of the given programs of the build (owner may run them), and
// HUEWARD.CFG with config_text when it is not empty.
void makeDoorDir(const std::string& dir, const std::vector<std::string>& programs,
                 std::string_view config_text = {});

}  // namespace hue_test_support
