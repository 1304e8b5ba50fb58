// Many nodes at once on the real programs: in every round HUEWARD doors for first-time and
// known callers (standard input a pipe with a few keys and ESC, so each hands its colors to
// HUEPUSH through the shell), HUEPUSH runs with color sets of their own, HUELOAD runs, and a
// writer that changes other bytes of CONFIG.SL2 the way a cooperating host program would, all
// started together. After each round HUEWARD.DAT must hold every caller exactly once with a
// count that matches, and CONFIG.SL2 one whole color set that some run of the round stored
// (for a HUELOAD, a caller's record as it stood before the round, too; when no program of the
// round ended normally, the set of before), the writer's last change and every other byte as
// it was. A process that has not ended within the bound is killed and the run fails.
//
//   hue-stress [--rounds N] [--doors N] [--pushes N] [--loaders N] [--bound-seconds S]
//              [--writer-unlocked 0|1] [--run-log 0|1] [--views DIR1,DIR2,...]
//              [--fault-round N --fault-command CMD [--fault-after N] [--lost-view K]
//               [--hold-doors 0|1] [--repair-command CMD]]
//
// --run-log 1 makes HUEWARD.LOG in the door directory, which turns the programs' log on; after
// each round it must hold one whole line for each HUEWARD and HUELOAD run of the round that
// ended by itself, naming its node, program and caller and agreeing with its exit code, and
// nothing else: many runs ending at once must leave whole lines, none interleaved.
//
// --views names one shared directory as several machines see it (the mounts of one network
// volume): the door and host directories are made once, through the first view, in a new
// directory there; every started process runs its programs through one view, in turn; the
// checks of a round read the files through every view, starting with one the writer did not
// use. Views that do not show one directory are refused at start (exit code 2).
//
// --fault-command runs (through /bin/sh, beside the round) in round N once --fault-after
// processes of it have ended (a third by default): killing a server of the volume, or taking a
// view away (--lost-view K: the processes that ran through view K in that round may end with
// the documented errors of their programs, their callers need not be on file, the checks skip
// that view; one whose own program file lay on the view may be ended by SIGBUS, as the kernel
// can no longer page its code in, and is counted apart). --repair-command runs after that
// round's checks; the round is then checked again.
//
// --hold-doors 1 makes the fault meet every door of its round running: those doors get their
// keys only once the fault command has ended, and the fault starts only when each of them has
// sent its first screen (its standard output a pipe that says it is at the menu) and
// --fault-after of the other processes have ended (a third of them by default). A fault that
// must find the doors' processes, or must come before their lines reach HUEWARD.LOG, needs it.
//
// Without --views the files live in a new directory under /tmp. The programs are found
// through HUE_BIN (else build/bin). Prints its figures (those a script reads as BENCH lines);
// exit code 0 when every check held, 1 when one did not, 2 for options it refuses.

#include <fcntl.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/host_files.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/user_files.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<uint8_t>;
using hue_test_support::HostColors;
using hue_test_support::kHostColorCount;
using hue_test_support::kHostColorsOffset;
using hue_test_support::kHostConfigBytes;
using hue_test_support::Launch;
using hue_test_support::Process;
using hue_test_support::Stream;

constexpr size_t kWriterAt = 5000;  // four bytes of the host's own that the writer changes
constexpr size_t kDoorDirMax = 68;  // HUEWARD's limit for its own directory
constexpr size_t kHostDirMax = 60;  // what the tools keep of SLBBS
const char* kDefaults = "7 15 1 11 14 10 12 13 12 3 14";

struct Options {
  int rounds = 3;
  int doors = 64;
  int pushes = 64;
  int loaders = 16;
  int bound_seconds = 60;
  // The writer as a host program that knows nothing of the package's write-back lock: its
  // changes may be undone by a HUEPUSH write-back; counted and printed, not judged.
  bool writer_unlocked = false;
  bool run_log = false;  // HUEWARD.LOG made and checked
  std::vector<fs::path> views;
  int fault_round = 0;  // counted from 1; 0 for none
  int fault_after = -1;
  int lost_view = 0;        // counted from 1; 0 for none
  bool hold_doors = false;  // the fault round's doors wait for their keys until the fault ends
  std::string fault_command;
  std::string repair_command;
};

// One view of the run's directory: the door directory and the host directory as seen there.
struct View {
  fs::path given;  // the view as named on the command line
  fs::path root;   // the run's directory through it
  fs::path door;
  fs::path host;
  fs::path config() const { return host / "CONFIG.SL2"; }
  std::string slbbs() const { return host.string() + "/"; }
};

Bytes readFile(const fs::path& path) {
  return hue_test_support::readFile(path.string());
}

void writeFile(const fs::path& path, const std::string& text) {
  hue_test_support::writeText(path.string(), text);
}

enum class Kind { kDoor, kPush, kLoader, kWriter };

// One started process and how it ended: its exit status (code, or 128 + signal), the signal
// that ended it, or a status of -1 when it was killed as hung. A door held for the fault keeps
// its keys until the fault has ended; it is ready once its first screen (or the end of its
// output) has come.
struct Proc {
  std::string what;
  Kind kind = Kind::kDoor;
  std::string caller;  // doors and HUELOAD: the caller's name
  int node = 0;        // doors: the node of /O
  size_t view = 0;
  std::shared_ptr<Process> process;
  Clock::time_point started;
  double seconds = 0;
  int status = -1;
  int signal = 0;
  bool done = false;
  bool held = false;
  bool ready = false;
  std::string held_keys;
};

// Standard input a pipe that gets input (and stays open with keep_input_open), standard output
// and error /dev/null; a held door gets no input yet and its standard output is a pipe.
Proc spawn(const std::string& what, const std::vector<std::string>& argv,
           const std::map<std::string, std::string>& env, const std::string& input,
           bool keep_input_open, bool held = false) {
  Proc p;
  p.what = what;
  p.held = held;
  Launch l;
  l.argv = argv;
  l.env = env;
  l.unset_env = {"COMSPEC"};
  l.out = held ? Stream::pipe() : Stream::null();
  l.err = Stream::null();
  p.started = Clock::now();
  try {
    p.process = std::make_shared<Process>(l);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "hue-stress: %s\n", e.what());
    std::exit(2);
  }
  if (held) {
    p.held_keys = input;
  } else if (!input.empty() && !p.process->write(input)) {
    std::perror("write");
  }
  if (!keep_input_open) p.process->closeInput();
  return p;
}

// The writer: as a host program that shares CONFIG.SL2 with the color tools would, it stores a
// counter in four bytes of its own, changes times, under the package's write-back lock (or,
// with locked false, without it), and before each change reads its bytes back to see whether
// its last change is still there. It ends with the number of changes it found undone written
// to lost_path.
int writer(const fs::path& config, int changes, bool locked, const fs::path& lost_path) {
  int fd = open(config.c_str(), O_RDWR);
  if (fd < 0) return 3;
  int lost = 0;
  uint8_t last[4] = {};
  for (int i = 1; i <= changes; ++i) {
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = static_cast<off_t>(hue_test_support::kConfigWriteLockOffset);
    lock.l_len = 1;
    if (locked && fcntl(fd, F_OFD_SETLKW, &lock) != 0) return 4;
    uint8_t seen[4] = {};
    if (i > 1 && (pread(fd, seen, sizeof seen, kWriterAt) != sizeof seen ||
                  std::memcmp(seen, last, sizeof seen) != 0)) {
      ++lost;
    }
    uint8_t value[4] = {static_cast<uint8_t>(i), static_cast<uint8_t>(i >> 8), 0xA5, 0x5A};
    if (pwrite(fd, value, sizeof value, kWriterAt) != sizeof value) return 5;
    std::memcpy(last, value, sizeof last);
    lock.l_type = F_UNLCK;
    if (locked) fcntl(fd, F_OFD_SETLK, &lock);
    struct timespec pause {
      0, 1'000'000
    };
    nanosleep(&pause, nullptr);
  }
  close(fd);
  std::ofstream(lost_path) << lost;
  return 0;
}

// The writer in a process of its own.
std::shared_ptr<Process> startWriter(const fs::path& config, int changes, bool locked,
                                     const fs::path& lost_path) {
  Launch l;
  l.in = Stream::null();
  l.out = l.err = Stream::inherit();
  l.body = [config, changes, locked, lost_path] {
    return writer(config, changes, locked, lost_path);
  };
  return std::make_shared<Process>(l);
}

// A command run through /bin/sh beside the round: the fault.
struct Fault {
  std::string command;
  size_t after = 0;  // processes ended before it starts
  std::shared_ptr<Process> process;
  int status = -1;  // its exit status; -1 when it was killed as hung
  int signal = 0;
  bool started = false;
  bool ended = false;
};

// The command with the tool's own standard streams.
Launch commandLine(const std::string& command) {
  Launch l;
  l.argv = {"/bin/sh", "-c", command};
  l.in = l.out = l.err = Stream::inherit();
  return l;
}

// Kills a process that outlived its bound and waits up to 10 s for it to go. A process stuck
// in the file system (a lock request a network volume never answers) may outlive even SIGKILL
// for as long as the mount lasts, and the run must not wait for it forever: it is left then.
bool killAndReap(Process& p) {
  ::kill(p.pid(), SIGKILL);
  if (p.waitFor(10'000)) return true;
  p.abandon();
  return false;
}

// Reads what a held door has sent so far, so that its pipe never fills; the door is ready once
// its first bytes have come or its output has ended.
void readHeld(Proc& p) {
  std::string chunk;
  bool open = p.process->readSome(chunk, 0);
  if (!open || !chunk.empty()) p.ready = true;
}

// Starts the fault once enough processes have ended and every held door is ready.
void startFault(std::vector<Proc>& procs, size_t ended, Fault& fault) {
  if (fault.started || ended < fault.after) return;
  for (const Proc& p : procs) {
    if (p.held && !p.done && !p.ready) return;
  }
  fault.started = true;
  fault.process = std::make_shared<Process>(commandLine(fault.command));
}

// Once the fault has ended, the held doors get their keys; their time counts from then.
void endFault(std::vector<Proc>& procs, Fault& fault) {
  if (!fault.started || fault.ended || !fault.process->exited()) return;
  fault.ended = true;
  fault.status = fault.process->reap(0);
  fault.signal = fault.process->signal();
  for (Proc& p : procs) {
    if (!p.held || p.done) continue;
    p.started = Clock::now();
    p.process->write(p.held_keys);  // false for a door that has gone meanwhile
  }
}

// Waits for every process, killing those still running after the bound, and runs the fault
// (when one is given): started once enough processes have ended and the held doors are ready,
// their keys sent once it has ended.
void waitAll(std::vector<Proc>& procs, int bound_seconds, Fault* fault, int& hung) {
  auto deadline = Clock::now() + std::chrono::seconds(bound_seconds);
  size_t left = procs.size();
  while (left > 0) {
    bool progress = false;
    for (Proc& p : procs) {
      if (p.held && !p.done) readHeld(p);
      if (p.done || !p.process->exited()) continue;
      p.done = true;
      p.status = p.process->reap(0);
      p.signal = p.process->signal();
      p.seconds = std::chrono::duration<double>(Clock::now() - p.started).count();
      p.process->closeInput();
      --left;
      progress = true;
    }
    if (fault != nullptr) {
      startFault(procs, procs.size() - left, *fault);
      endFault(procs, *fault);
    }
    if (left == 0) break;
    if (Clock::now() > deadline) {
      for (Proc& p : procs) {
        if (p.done) continue;
        std::fprintf(stderr, "HUNG: %s (pid %d) still running after %d s; killed\n", p.what.c_str(),
                     p.process->pid(), bound_seconds);
        if (!killAndReap(*p.process)) {
          std::fprintf(stderr, "HUNG: %s (pid %d) does not end even when killed\n", p.what.c_str(),
                       p.process->pid());
        }
        p.done = true;
        p.status = -1;
        ++hung;
        p.process->closeInput();
      }
      break;
    }
    if (!progress) {
      struct timespec pause {
        0, 2'000'000
      };
      nanosleep(&pause, nullptr);
    }
  }
  if (fault != nullptr && fault->started && !fault->ended) {
    if (fault->process->waitFor(bound_seconds * 1000)) {
      fault->status = fault->process->reap(0);
      fault->signal = fault->process->signal();
    } else {
      killAndReap(*fault->process);
      fault->status = -1;
    }
  }
}

// An end a program documents for a file that has gone: HUEWARD and HUELOAD end with 1
// ("Unable to open user data file."), HUEPUSH with 3 ("Could not open CONFIG File"), 2 (a
// node record) or the number of the I/O failure; 127 is a program that could not be started
// from the view at all.
bool documentedEnd(Kind kind, int code, int signal) {
  if (code == -1 || signal != 0) return false;
  if (code == 0 || code == 127) return true;
  switch (kind) {
    case Kind::kDoor:
    case Kind::kLoader:
      return code == 1;
    case Kind::kPush:
      return true;
    case Kind::kWriter:
      return false;
  }
  return false;
}

// The end a vanished mount gives a program whose own program file lay on it: the kernel cannot
// page its code in and ends it with SIGBUS. The operating system's end, not the program's; the
// writer runs from the local disk and never meets it.
bool programFileGone(Kind kind, int signal) {
  return kind != Kind::kWriter && signal == SIGBUS;
}

// An exit status (-1: killed as hung) and the signal that ended the process, if one did.
std::string endText(int status, int signal) {
  if (status == -1) return "killed as hung";
  if (signal != 0) return "signal " + std::to_string(signal);
  return "exit " + std::to_string(status);
}

std::string programOf(Kind kind) {
  switch (kind) {
    case Kind::kDoor:
      return "HUEWARD";
    case Kind::kPush:
      return "HUEPUSH";
    case Kind::kLoader:
      return "HUELOAD";
    case Kind::kWriter:
      return "writer";
  }
  return "?";
}

std::string underscored(std::string name) {
  std::replace(name.begin(), name.end(), ' ', '_');
  return name;
}

std::string colorLine(const Bytes& colors) {
  std::string line;
  for (uint8_t c : colors) {
    if (!line.empty()) line += ' ';
    line += std::to_string(c);
  }
  return line;
}

// The color set of HUEPUSH run k of a round: every run's set differs from every other's.
Bytes pushSet(int round, int k) {
  Bytes set(11);
  for (int i = 0; i < 11; ++i) set[i] = static_cast<uint8_t>((k + round * 7 + i * 3) % 16);
  set[10] = static_cast<uint8_t>(16 + k);  // beyond the editor's colors: no door stores it
  return set;
}

// HUEWARD.DAT as the checks take it: the count (-1 when there is none), every whole record's
// name and colors, and what is wrong when the count does not say exactly the records on file.
struct UserFile {
  int count = -1;
  std::vector<std::pair<std::string, Bytes>> records;
  std::string problem;
};

UserFile parseUserFile(const Bytes& b) {
  hue_test_support::UserFileView view = hue_test_support::readUserFile(b);
  UserFile f;
  f.count = view.count.value_or(-1);
  f.problem = view.countProblem(true);
  for (const auto& r : view.records) {
    f.records.emplace_back(r.name, Bytes(r.colors.begin(), r.colors.end()));
  }
  return f;
}

// What the files must hold after a round.
struct Expected {
  std::set<std::string> callers;    // on file exactly once
  std::set<std::string> uncertain;  // on file at most once (their door did not end normally)
  std::vector<Bytes> stored_sets;   // one of these, or a caller's record, in CONFIG.SL2
  // The colors before the round, which stay when no program of the round stored any.
  std::optional<Bytes> before_round;
  Bytes original;  // CONFIG.SL2 as made
  std::optional<Bytes> writer_bytes;
  int writer_lost = 0;  // changes the writer found undone
  bool writer_unlocked = false;
};

// What one check through one view found: the problems and how much is lost.
struct Findings {
  std::vector<std::string> problems;
  std::set<std::string> missing;  // callers not on file
  int doubled = 0;                // records of a caller beyond the first
  int strangers = 0;              // records of nobody's
  int count_gap = 0;              // the count less the records present
  bool config_bad = false;
};

// HUEWARD.DAT: every caller so far exactly once, the count matching.
void checkUserFile(const UserFile& f, const Expected& e, Findings& out) {
  auto problem = [&](const std::string& text) { out.problems.push_back(text); };
  if (!f.problem.empty()) {
    problem(f.problem);
    out.count_gap = f.count - static_cast<int>(f.records.size());
  }
  std::map<std::string, int> seen;
  for (const auto& [name, colors] : f.records) ++seen[name];
  for (const auto& [name, times] : seen) {
    bool known = e.callers.count(name) != 0 || e.uncertain.count(name) != 0;
    if (!known) {
      out.strangers += times;
    } else if (times > 1) {
      out.doubled += times - 1;
    }
  }
  for (const std::string& c : e.callers) {
    if (seen.count(c) == 0) out.missing.insert(c);
  }
  if (!out.missing.empty()) {
    problem(std::to_string(out.missing.size()) + " callers not on file (" + *out.missing.begin() +
            (out.missing.size() > 1 ? ", ..." : "") + ")");
  }
  if (out.doubled > 0) problem(std::to_string(out.doubled) + " records of a caller on file twice");
  if (out.strangers > 0) problem(std::to_string(out.strangers) + " records of nobody's");
}

// CONFIG.SL2: whole, one stored set, the writer's last change, the rest as it was.
void checkConfig(const Bytes& now, const UserFile& f, const Expected& e, Findings& out) {
  auto problem = [&](const std::string& text) {
    out.problems.push_back(text);
    out.config_bad = true;
  };
  if (now.size() != kHostConfigBytes) {
    problem("CONFIG.SL2 has " + std::to_string(now.size()) + " bytes");
    return;
  }
  HostColors shown = hue_test_support::hostColors(now);
  Bytes colors(shown.begin(), shown.end());
  std::vector<Bytes> sets = e.stored_sets;
  for (const auto& [name, c] : f.records) sets.push_back(c);
  sets.push_back({7, 15, 1, 11, 14, 10, 12, 13, 12, 3, 14});
  if (e.before_round) sets.push_back(*e.before_round);
  if (std::find(sets.begin(), sets.end(), colors) == sets.end()) {
    problem("CONFIG.SL2 holds colors " + colorLine(colors) + ", no set that was stored");
  }
  if (e.writer_bytes &&
      !std::equal(e.writer_bytes->begin(), e.writer_bytes->end(), now.begin() + kWriterAt)) {
    problem("the writer's last change was lost");
  } else if (e.writer_lost != 0 && !e.writer_unlocked) {
    problem("a write-back undid " + std::to_string(e.writer_lost) + " of the writer's changes");
  }
  int changed = 0;
  for (size_t i = 0; i < kHostConfigBytes; ++i) {
    bool colors_byte = i >= kHostColorsOffset && i < kHostColorsOffset + kHostColorCount;
    bool writer_byte = i >= kWriterAt && i < kWriterAt + 4;
    if (!colors_byte && !writer_byte && now[i] != e.original[i]) ++changed;
  }
  if (changed > 0)
    problem("CONFIG.SL2: " + std::to_string(changed) + " bytes of the host's changed");
}

Findings checkFiles(const View& v, const Expected& e) {
  Findings out;
  UserFile f = parseUserFile(readFile(v.door / "HUEWARD.DAT"));
  checkUserFile(f, e, out);
  checkConfig(readFile(v.config()), f, e, out);
  return out;
}

std::string joined(const std::vector<std::string>& texts) {
  std::string out;
  for (const auto& t : texts) out += (out.empty() ? "" : "; ") + t;
  return out;
}

// Makes the run's directory through the first view and sees that every other view shows it,
// with the same contents. Empty when the views hold; else the reason, for the refusal.
std::string checkViews(std::vector<View>& views) {
  std::mt19937_64 random(std::random_device{}());
  std::string token = "hue-stress " + std::to_string(getpid()) + " " + std::to_string(random());
  writeFile(views[0].root / "VIEWS.CHK", token);
  if (readFile(views[0].root / "VIEWS.CHK") != Bytes(token.begin(), token.end())) {
    return "cannot write a file into " + views[0].given.string();
  }
  for (size_t k = 1; k < views.size(); ++k) {
    std::error_code ec;
    if (!fs::is_directory(views[k].given, ec)) {
      return views[k].given.string() + " is not a directory";
    }
    if (readFile(views[k].root / "VIEWS.CHK") != Bytes(token.begin(), token.end())) {
      return views[k].given.string() + " is not the same directory as " + views[0].given.string() +
             ": " + (views[k].root / "VIEWS.CHK").string() +
             ", made through the first, is not there";
    }
  }
  std::error_code ignored;
  fs::remove(views[0].root / "VIEWS.CHK", ignored);
  return "";
}

constexpr const char* kUsage =
    "usage: hue-stress [--rounds N] [--doors N] [--pushes N] [--loaders N] [--bound-seconds S]\n"
    "                  [--writer-unlocked 0|1] [--run-log 0|1] [--views DIR1,DIR2,...]\n"
    "                  [--fault-round N --fault-command CMD [--fault-after N] [--lost-view K]\n"
    "                   [--hold-doors 0|1] [--repair-command CMD]]\n";

// Options that cannot be taken: what is wrong, then the usage; exit code 2.
int usage(const std::string& what) {
  std::fprintf(stderr, "hue-stress: %s\n%s", what.c_str(), kUsage);
  return 2;
}

// A run that cannot start where it was sent (views, directories); exit code 2.
int refuse(const std::string& what) {
  std::fprintf(stderr, "hue-stress: %s\n", what.c_str());
  return 2;
}

// A whole decimal number of at least least, the text holding nothing else.
std::optional<int> wholeNumber(const std::string& text, int least) {
  int value = 0;
  const char* end = text.data() + text.size();
  auto [stop, error] = std::from_chars(text.data(), end, value);
  if (error != std::errc() || stop != end || value < least) return std::nullopt;
  return value;
}

// The directories of --views: names separated by commas, none of them empty. An empty list
// when the text is not such a list.
std::vector<fs::path> splitViews(const std::string& list) {
  std::vector<fs::path> views;
  for (size_t from = 0;;) {
    size_t comma = list.find(',', from);
    std::string item = list.substr(from, comma == std::string::npos ? comma : comma - from);
    if (item.empty()) return {};
    views.emplace_back(item);
    if (comma == std::string::npos) return views;
    from = comma + 1;
  }
}

// The fault's options taken together: "" when they hold, else what is wrong. A fault option
// without its round would never run, and the run would pass without it.
std::string checkFaultOptions(const Options& o) {
  if (o.fault_round == 0) {
    bool fault_option = !o.fault_command.empty() || !o.repair_command.empty() ||
                        o.fault_after >= 0 || o.lost_view != 0 || o.hold_doors;
    return fault_option ? "--fault-command, --fault-after, --lost-view, --hold-doors and "
                          "--repair-command need --fault-round"
                        : "";
  }
  if (o.fault_command.empty()) return "--fault-round needs --fault-command";
  if (o.fault_round > o.rounds) {
    return "--fault-round " + std::to_string(o.fault_round) + " is beyond the " +
           std::to_string(o.rounds) + " rounds";
  }
  size_t view_count = std::max<size_t>(o.views.size(), 1);
  if (static_cast<size_t>(o.lost_view) > view_count || (o.lost_view != 0 && view_count < 2)) {
    return "--lost-view names one of two or more views";
  }
  // With the doors held only the other processes can end before the fault starts.
  int others = o.pushes + o.loaders + 1;
  if (o.hold_doors && o.fault_after > others) {
    return "--fault-after " + std::to_string(o.fault_after) + " is more than the " +
           std::to_string(others) + " processes that can end while the doors are held";
  }
  return "";
}

// The command line into o: "" when every option holds, else what is wrong with the first that
// does not.
std::string parseOptions(int argc, char** argv, Options& o) {
  struct Number {
    const char* name;
    int Options::*field;
    int least;
  };
  struct Flag {
    const char* name;
    bool Options::*field;
  };
  static constexpr Flag kFlags[] = {{"--writer-unlocked", &Options::writer_unlocked},
                                    {"--run-log", &Options::run_log},
                                    {"--hold-doors", &Options::hold_doors}};
  static constexpr Number kNumbers[] = {
      {"--rounds", &Options::rounds, 1},
      {"--doors", &Options::doors, 0},
      {"--pushes", &Options::pushes, 0},
      {"--loaders", &Options::loaders, 0},
      {"--bound-seconds", &Options::bound_seconds, 1},
      {"--fault-round", &Options::fault_round, 0},
      {"--fault-after", &Options::fault_after, 0},
      {"--lost-view", &Options::lost_view, 0},
  };
  for (int i = 1; i < argc; i += 2) {
    std::string option = argv[i];
    if (i + 1 >= argc) return "option " + option + " needs a value";
    std::string value = argv[i + 1];
    const Number* number = std::find_if(std::begin(kNumbers), std::end(kNumbers),
                                        [&](const Number& n) { return option == n.name; });
    const Flag* flag = std::find_if(std::begin(kFlags), std::end(kFlags),
                                    [&](const Flag& f) { return option == f.name; });
    if (number != std::end(kNumbers)) {
      std::optional<int> v = wholeNumber(value, number->least);
      if (!v) {
        return option + " takes a whole number of at least " + std::to_string(number->least) +
               ", not \"" + value + "\"";
      }
      o.*number->field = *v;
    } else if (flag != std::end(kFlags)) {
      if (value != "0" && value != "1") return option + " takes 0 or 1, not \"" + value + "\"";
      o.*flag->field = value == "1";
    } else if (option == "--views") {
      o.views = splitViews(value);
      if (o.views.empty()) {
        return "--views takes directories separated by commas, not \"" + value + "\"";
      }
    } else if (option == "--fault-command") {
      o.fault_command = value;
    } else if (option == "--repair-command") {
      o.repair_command = value;
    } else {
      return "unknown option " + option;
    }
  }
  return checkFaultOptions(o);
}

// What the rounds have counted, for the report.
struct Tally {
  bool all_ok = true;
  int runs = 0, hung = 0, failed = 0, writer_lost = 0;
  int documented = 0;         // documented ends through a view taken away
  int program_file_gone = 0;  // ends by SIGBUS through it (programFileGone)
  int checks_failed = 0, config_bad = 0, max_count_gap = 0, max_doubled = 0, max_strangers = 0;
  std::set<std::string> ever_missing;
  double max_latency = 0, round_time = 0;
  std::map<std::string, double> max_latency_of;  // by program
  int log_lines = 0;                             // whole lines of HUEWARD.LOG, each of a run
};

// One run of the tool: where its files are, what they must hold, what was counted.
struct Run {
  std::unique_ptr<hue_test_support::TempDir> local;
  fs::path scratch;  // on the local disk: the writer's tally
  fs::path shared;   // the run's directory through the first view
  std::vector<View> views;
  size_t lost_view = 0;   // the view the fault takes away; views.size() for none
  bool repaired = false;  // a view taken away is back
  size_t log_bytes = 0;   // HUEWARD.LOG as far as the last round's check read it
  Expected expect;
  Tally tally;
};

// A view whose door or host directory is longer than the programs take; "" when none is.
std::string viewLengthProblem(const std::vector<View>& views) {
  for (const View& v : views) {
    if (v.door.string().size() + 1 > kDoorDirMax) {
      return "the door directory " + v.door.string() + " is longer than the " +
             std::to_string(kDoorDirMax) + " characters HUEWARD takes: give shorter views";
    }
    if (v.slbbs().size() > kHostDirMax) {
      return "the host directory " + v.slbbs() + " is longer than the " +
             std::to_string(kHostDirMax) + " characters HUEPUSH takes: give shorter views";
    }
  }
  return "";
}

// The run's directory: under the temporary directory, or made through the first view and seen
// through each (views that show another directory refused). The writer's tally and other
// scratch stay on the local disk. 0, or the exit code of the refusal.
int prepareViews(const Options& o, Run& run) {
  const char* bin_env = std::getenv("HUE_BIN");
  fs::path bin = bin_env ? bin_env : "build/bin";
  for (const char* prog : {"HUEWARD", "HUEPUSH", "HUELOAD", "hue-mkhost"}) {
    if (!fs::exists(bin / prog)) {
      std::fprintf(stderr, "%s not built in %s\n", prog, bin.c_str());
      return 2;
    }
  }
  try {
    run.local = std::make_unique<hue_test_support::TempDir>("hue-stress");
  } catch (const std::exception& e) {
    return refuse(e.what());
  }
  run.scratch = run.local->path();
  if (o.views.empty()) {
    run.shared = run.scratch;
    run.views.push_back(View{run.scratch, run.scratch, {}, {}});
  } else {
    std::string tmpl = (o.views[0] / "hs-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) {
      std::string why = std::strerror(errno);
      fs::remove_all(run.scratch);
      return refuse("cannot make a directory in " + o.views[0].string() + ": " + why);
    }
    run.shared = tmpl;
    for (const fs::path& given : o.views)
      run.views.push_back(View{given, given / run.shared.filename(), {}, {}});
  }
  for (View& v : run.views) {
    v.door = v.root / "door";
    v.host = v.root / "bbs";
  }
  run.lost_view = o.lost_view > 0 ? static_cast<size_t>(o.lost_view - 1) : run.views.size();
  std::string why = run.views.size() > 1 ? checkViews(run.views) : "";
  if (why.empty()) why = viewLengthProblem(run.views);
  if (why.empty()) return 0;
  std::error_code ignored;
  fs::remove_all(run.shared, ignored);
  fs::remove_all(run.scratch, ignored);
  return refuse(why);
}

// The door and host directories, made once through the first view, and CONFIG.SL2 as made.
int makeFiles(const Options& o, Run& run) {
  const View& first = run.views[0];
  try {
    hue_test_support::makeDoorDir(first.door.string(), {"HUEWARD", "HUEPUSH", "HUELOAD"},
                                  std::string("; stress\nStress BBS\n\n\n") + kDefaults + "\n");
    hue_test_support::writeFile((first.door / "HUEWARD.DAT").string(),
                                hue_test_support::emptyUserFile());
    hue_test_support::makeHost(first.host.string(),
                               {"--seed", "9", "--node-count", "8", "--delay-method", "1"});
    if (o.run_log) hue_test_support::writeText((first.door / "HUEWARD.LOG").string(), "");
  } catch (const std::exception& e) {
    return refuse(e.what());
  }
  run.expect.original = readFile(first.config());
  run.expect.writer_unlocked = o.writer_unlocked;
  return 0;
}

constexpr int kWriterChanges = 100;

// One round: its processes and what became of them.
struct Round {
  int index = 0;            // counted from 0
  bool fault = false;       // the fault runs in this round
  bool loses_view = false;  // and takes a view away
  size_t writer_view = 0;
  std::optional<Bytes> colors_before;  // CONFIG.SL2's colors as the round starts
  std::vector<Proc> procs;
  double seconds = 0;
  // The ends through the view taken away: documented ones by program and end, and those by
  // SIGBUS of a program whose file was on it, by program.
  std::map<std::string, int> lost_ends, gone_ends;
};

// The round's doors, HUEPUSH runs and HUELOAD runs, each through one view in turn. The first
// half of the doors call every round (first-time in round 0, known after), the rest are new
// callers of this round only.
void startPrograms(const Options& o, Run& run, Round& r) {
  const int known = o.doors / 2;
  auto view_of = [&](int i) { return static_cast<size_t>(i + r.index) % run.views.size(); };
  for (int i = 0; i < o.doors; ++i) {
    std::string name = i < known ? "KNOWN " + std::to_string(i)
                                 : "R" + std::to_string(r.index) + " NEW " + std::to_string(i);
    // Down i%11 items, i%5 color steps, then ESC; a lone ESC settles when no byte follows.
    std::string keys;
    for (int k = 0; k < i % 11; ++k) keys += "\x1b[B";
    for (int k = 0; k < i % 5 + 1; ++k) keys += "\x1b[C";
    keys += "\x1b";
    const View& v = run.views[view_of(i)];
    Proc p = spawn("HUEWARD " + name,
                   {(v.door / "HUEWARD").string(), "/U" + underscored(name), "/A100", "/T60",
                    "/M60", "/O" + std::to_string(i % 8 + 1)},
                   {{"SLBBS", v.slbbs()}}, keys, true, r.fault && o.hold_doors);
    p.kind = Kind::kDoor;
    p.caller = name;
    p.node = i % 8 + 1;
    p.view = view_of(i);
    r.procs.push_back(p);
  }
  for (int k = 0; k < o.pushes; ++k) {
    Bytes set = pushSet(r.index, k);
    run.expect.stored_sets.push_back(set);
    const View& v = run.views[view_of(k)];
    Proc p = spawn("HUEPUSH set " + std::to_string(k), {(v.door / "HUEPUSH").string()},
                   {{"SLBBS", v.slbbs()}}, colorLine(set) + "\r\n", false);
    p.kind = Kind::kPush;
    p.view = view_of(k);
    r.procs.push_back(p);
  }
  for (int l = 0; l < o.loaders; ++l) {
    // Known callers of earlier rounds, and one caller nobody has seen (the defaults).
    std::string name = l == 0 ? "NOBODY" : "KNOWN " + std::to_string(l % std::max(known, 1));
    const View& v = run.views[view_of(l)];
    Proc p = spawn("HUELOAD " + name, {(v.door / "HUELOAD").string(), underscored(name)},
                   {{"SLBBS", v.slbbs()}}, "", false);
    p.kind = Kind::kLoader;
    p.caller = name;
    p.view = view_of(l);
    r.procs.push_back(p);
  }
}

// Starts a round: CONFIG.SL2's colors noted, the programs started, then the writer, which
// takes the views in turn by round, never the one a fault takes away.
void startRound(const Options& o, Run& run, Round& r) {
  r.fault = r.index + 1 == o.fault_round;
  r.loses_view = r.fault && run.lost_view < run.views.size();
  r.writer_view = static_cast<size_t>(r.index) % run.views.size();
  if (r.loses_view && r.writer_view == run.lost_view) {
    r.writer_view = (r.writer_view + 1) % run.views.size();
  }
  Bytes config = readFile(run.views[r.writer_view].config());
  if (config.size() == kHostConfigBytes) {
    HostColors colors = hue_test_support::hostColors(config);
    r.colors_before = Bytes(colors.begin(), colors.end());
  }
  run.expect.stored_sets.clear();
  // A HUELOAD may hand off a known caller's colors as they stood before that caller's door of
  // this round saved new ones.
  if (o.loaders > 0) {
    UserFile before = parseUserFile(readFile(run.views[r.writer_view].door / "HUEWARD.DAT"));
    for (const auto& [name, colors] : before.records) run.expect.stored_sets.push_back(colors);
  }
  startPrograms(o, run, r);
  Proc w;
  w.what = "writer";
  w.kind = Kind::kWriter;
  w.view = r.writer_view;
  w.process = startWriter(run.views[r.writer_view].config(), kWriterChanges, !o.writer_unlocked,
                          run.scratch / "writer_lost");
  w.started = Clock::now();
  r.procs.push_back(w);
}

// The writer's tally of its changes found undone, and the bytes its last change left, when it
// ended normally.
void noteWriter(Run& run, bool writer_done) {
  int lost = -1;
  if (writer_done) {
    std::ifstream(run.scratch / "writer_lost") >> lost;
    run.expect.writer_bytes = Bytes{static_cast<uint8_t>(kWriterChanges),
                                    static_cast<uint8_t>(kWriterChanges >> 8), 0xA5, 0x5A};
  } else {
    run.expect.writer_bytes.reset();
  }
  fs::remove(run.scratch / "writer_lost");
  run.expect.writer_lost = std::max(lost, 0);
  run.tally.writer_lost += std::max(lost, 0);
}

// How every process of the round ended. Through a view taken away the documented errors, and
// apart from them the ends of a program whose file went with the view, are counted; any other
// end but 0 fails the run. A door that ended normally has its caller on file from now on; when
// no program of the round ended normally, CONFIG.SL2 may still hold the colors of before.
void judgeEnds(Run& run, Round& r) {
  Tally& t = run.tally;
  bool writer_done = false, stored = false;
  for (const Proc& p : r.procs) {
    t.max_latency = std::max(t.max_latency, p.seconds);
    double& of = t.max_latency_of[programOf(p.kind)];
    of = std::max(of, p.seconds);
    bool normal = p.status == 0;
    bool through_lost = r.loses_view && p.view == run.lost_view;
    if (p.status == -1) {
      t.all_ok = false;  // hung: counted and reported by waitAll
    } else if (!normal && through_lost && documentedEnd(p.kind, p.status, p.signal)) {
      ++t.documented;
      ++r.lost_ends[programOf(p.kind) + " " + endText(p.status, p.signal)];
    } else if (!normal && through_lost && programFileGone(p.kind, p.signal)) {
      ++t.program_file_gone;
      ++r.gone_ends[programOf(p.kind)];
    } else if (!normal) {
      std::fprintf(stderr, "FAILED: %s ended with %s\n", p.what.c_str(),
                   endText(p.status, p.signal).c_str());
      ++t.failed;
      t.all_ok = false;
    }
    if (p.kind == Kind::kDoor) {
      if (normal) {
        run.expect.callers.insert(p.caller);
        run.expect.uncertain.erase(p.caller);
      } else if (run.expect.callers.count(p.caller) == 0) {
        run.expect.uncertain.insert(p.caller);
      }
    }
    if (p.kind == Kind::kWriter) {
      writer_done = normal;
    } else {
      stored = stored || normal;
    }
  }
  run.expect.before_round = stored ? std::nullopt : r.colors_before;
  noteWriter(run, writer_done);
}

// The checks of a round read through every view, the first one the writer did not use; a view
// taken away by the fault is left out (skip_lost) until the repair has brought it back. Every
// other view must find what the first found and show both files byte for byte as it does.
void checkRound(Run& run, const Round& r, const std::string& label, bool skip_lost,
                const std::vector<std::string>& more = {}) {
  Tally& t = run.tally;
  std::vector<std::string> first_problems;
  std::string through_others;
  bool first_view = true;
  Bytes first_user, first_config;
  for (size_t n = 1; n <= run.views.size(); ++n) {
    size_t k = (r.writer_view + n) % run.views.size();
    if (skip_lost && k == run.lost_view) continue;
    const View& v = run.views[k];
    Findings found = checkFiles(v, run.expect);
    for (const std::string& c : found.missing) t.ever_missing.insert(c);
    t.max_count_gap = std::max(t.max_count_gap, std::abs(found.count_gap));
    t.max_doubled = std::max(t.max_doubled, found.doubled);
    t.max_strangers = std::max(t.max_strangers, found.strangers);
    Bytes user = readFile(v.door / "HUEWARD.DAT");
    Bytes config = readFile(v.config());
    if (first_view) {
      first_problems = found.problems;
      first_user = user;
      first_config = config;
      first_view = false;
      if (found.config_bad) ++t.config_bad;
      continue;
    }
    if (found.problems != first_problems) {
      through_others += " [through " + v.given.string() + ": " +
                        (found.problems.empty() ? "no problem" : joined(found.problems)) + "]";
    }
    if (user != first_user || config != first_config) {
      through_others += " [" + v.given.string() + " shows " +
                        (user != first_user ? "HUEWARD.DAT" : "CONFIG.SL2") +
                        " otherwise than the first view checked]";
    }
  }
  first_problems.insert(first_problems.end(), more.begin(), more.end());
  std::printf("%s%s%s%s\n", label.c_str(), first_problems.empty() ? "" : ": ",
              joined(first_problems).c_str(), through_others.c_str());
  if (!first_problems.empty() || !through_others.empty()) {
    t.all_ok = false;
    ++t.checks_failed;
  }
}

// How the processes through the view taken away ended, each end with its count.
void reportLostView(const Run& run, const Round& r) {
  auto listed = [](const std::map<std::string, int>& ends, int& total) {
    std::string text;
    for (const auto& [what, n] : ends) {
      text += (text.empty() ? " (" : ", ") + what + ": " + std::to_string(n);
      total += n;
    }
    return text.empty() ? text : text + ")";
  };
  int ended = 0, gone = 0;
  std::string ends = listed(r.lost_ends, ended), gone_ends = listed(r.gone_ends, gone);
  const char* view = run.views[run.lost_view].given.c_str();
  std::printf("  view %s taken away: %d of its processes ended with documented errors%s\n", view,
              ended, ends.c_str());
  if (gone > 0) {
    std::printf(
        "  view %s taken away: %d of its processes ended by SIGBUS, their program file on it "
        "(the system's end, not theirs)%s\n",
        view, gone, gone_ends.c_str());
  }
}

// One line of HUEWARD.LOG taken apart: who ran and how it ended, the line's key being the
// node, the program and the caller.
//   2026-12-22T21:14:03 node 3 HUEWARD "NIGHT OWL" saved and handed off (125 s)
struct LogLine {
  std::string key, ending;
};

std::optional<LogLine> parseLogLine(const std::string& line) {
  static const std::regex kLine(
      R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d (node (\d+|-) (HUEWARD|HUELOAD) "([^"\\]|\\.)*") (.+) \(\d+ s\))");
  std::smatch m;
  if (!std::regex_match(line, m, kLine)) return std::nullopt;
  return LogLine{m[1], m[5]};
}

// The key of the line a run writes, and whether an ending agrees with how the run ended: an
// "error, exit code N" for an exit code N other than 0, any other ending for 0.
std::string logKey(const Proc& p) {
  return "node " + (p.kind == Kind::kDoor ? std::to_string(p.node) : std::string("-")) + " " +
         programOf(p.kind) + " \"" + p.caller + "\"";
}

bool endingAgrees(const Proc& p, const std::string& ending) {
  bool error = ending.rfind("error, exit code ", 0) == 0;
  if (p.status == 0) return !error;
  return error && ending.rfind("error, exit code " + std::to_string(p.status), 0) == 0;
}

// HUEWARD.LOG after a round: what the round added must be one whole line for each HUEWARD and
// HUELOAD run that ended by itself, and nothing else. A run through a view taken away, killed
// or ended by a signal may have left its line or not.
std::vector<std::string> checkRunLog(Run& run, const Round& r) {
  Bytes all = readFile(run.views[r.writer_view].door / "HUEWARD.LOG");
  if (all.size() < run.log_bytes) return {"HUEWARD.LOG is shorter than after the round before"};
  std::string added(all.begin() + static_cast<ptrdiff_t>(run.log_bytes), all.end());
  run.log_bytes = all.size();
  std::multimap<std::string, const Proc*> open_runs;  // runs whose line has not been found
  for (const Proc& p : r.procs) {
    if (p.kind == Kind::kDoor || p.kind == Kind::kLoader) open_runs.emplace(logKey(p), &p);
  }
  std::vector<std::string> stray;
  std::istringstream lines(added);
  std::string line;
  while (std::getline(lines, line)) {
    std::optional<LogLine> parsed = parseLogLine(line);
    auto [from, to] =
        parsed ? open_runs.equal_range(parsed->key) : std::pair{open_runs.end(), open_runs.end()};
    auto match = std::find_if(
        from, to, [&](const auto& k) { return endingAgrees(*k.second, parsed->ending); });
    if (match == to) {
      stray.push_back(line);
    } else {
      open_runs.erase(match);
      ++run.tally.log_lines;
    }
  }
  std::vector<std::string> problems;
  if (!added.empty() && added.back() != '\n') problems.push_back("HUEWARD.LOG ends within a line");
  if (!stray.empty()) {
    problems.push_back("HUEWARD.LOG: " + std::to_string(stray.size()) +
                       " lines not whole or of no run (\"" + stray.front() + "\")");
  }
  int without = 0;
  std::string first;
  for (const auto& [key, p] : open_runs) {
    bool may_lack = p->status < 0 || p->signal != 0 || (r.loses_view && p->view == run.lost_view);
    if (may_lack) continue;
    if (++without == 1) first = key + ", " + endText(p->status, p->signal);
  }
  if (without > 0) {
    problems.push_back("HUEWARD.LOG: " + std::to_string(without) + " runs without their line (" +
                       first + (without > 1 ? ", ..." : "") + ")");
  }
  return problems;
}

// One round: started, waited for (the fault started within it), its ends judged, its files
// checked, and after the repair checked again.
void runRound(const Options& o, Run& run, int index) {
  Round r;
  r.index = index;
  startRound(o, run, r);
  Fault fault;
  if (r.fault) {
    fault.command = o.fault_command;
    size_t held = o.hold_doors ? static_cast<size_t>(o.doors) : 0;
    fault.after =
        o.fault_after >= 0 ? static_cast<size_t>(o.fault_after) : (r.procs.size() - held) / 3;
  }
  auto round_start = Clock::now();
  waitAll(r.procs, o.bound_seconds, r.fault ? &fault : nullptr, run.tally.hung);
  r.seconds = std::chrono::duration<double>(Clock::now() - round_start).count();
  run.tally.round_time += r.seconds;
  run.tally.runs += static_cast<int>(r.procs.size()) - 1;
  if (r.fault && (!fault.started || fault.status != 0)) {
    std::fprintf(stderr, "FAILED: the fault command %s\n",
                 fault.started ? ("ended with " + endText(fault.status, fault.signal)).c_str()
                               : "never ran");
    run.tally.all_ok = false;
  }
  judgeEnds(run, r);
  char label[128];
  std::snprintf(label, sizeof label, "round %d: %zu processes in %.2f s", index + 1, r.procs.size(),
                r.seconds);
  checkRound(run, r, label, r.loses_view,
             o.run_log ? checkRunLog(run, r) : std::vector<std::string>{});
  if (r.loses_view) reportLostView(run, r);
  if (r.fault && !o.repair_command.empty()) {
    hue_test_support::Result repair = hue_test_support::run(commandLine(o.repair_command));
    if (repair.code != 0) {
      std::fprintf(stderr, "FAILED: the repair command ended with %s\n",
                   endText(repair.code, repair.signal).c_str());
      run.tally.all_ok = false;
    }
    checkRound(run, r, "round " + std::to_string(index + 1) + " after the repair", false);
    run.repaired = true;
  }
  // The next round's writer starts from its own bytes as they stand.
}

// The run's figures in prose, and as the BENCH lines that scripts read (every count they
// judge is one of those).
void report(const Options& o, const Run& run, double wall, int records) {
  const Tally& t = run.tally;
  std::printf(
      "stress: %d rounds, %d program runs (%d doors, %d HUEPUSH, %d HUELOAD a round) and a "
      "writer, wall %.2f s, max latency %.3f s, %d records, %d hung, %d failed: %s\n",
      o.rounds, t.runs, o.doors, o.pushes, o.loaders, wall, t.max_latency, records, t.hung,
      t.failed, t.all_ok ? "OK" : "FAILED");
  std::printf("worst latency by program:");
  for (const auto& [program, seconds] : t.max_latency_of) {
    std::printf(" %s %.3f s", program.c_str(), seconds);
  }
  std::printf("\n");
  if (run.views.size() > 1) {
    std::printf("views: %zu (", run.views.size());
    for (size_t k = 0; k < run.views.size(); ++k) {
      std::printf("%s%s", k ? ", " : "", run.views[k].given.c_str());
    }
    std::printf(")\n");
  }
  if (t.checks_failed > 0) {
    std::printf(
        "lost: %d checks failed; %zu callers missing at some check; count off by up to %d; up to "
        "%d records doubled and %d of nobody's; CONFIG.SL2 wrong at %d checks\n",
        t.checks_failed, t.ever_missing.size(), t.max_count_gap, t.max_doubled, t.max_strangers,
        t.config_bad);
  }
  if (t.documented > 0) {
    std::printf("documented errors through the view taken away: %d\n", t.documented);
  }
  if (t.program_file_gone > 0) {
    std::printf("ended by SIGBUS through the view taken away, their program file on it: %d\n",
                t.program_file_gone);
  }
  if (o.run_log) {
    std::printf("HUEWARD.LOG: %d whole lines, one for each HUEWARD and HUELOAD run\n", t.log_lines);
  }
  if (o.writer_unlocked) {
    std::printf("writer without the lock: %d of its %d changes undone by a write-back\n",
                t.writer_lost, o.rounds * kWriterChanges);
  }
  std::printf("BENCH stress_max_latency %.3f s %d\n", t.max_latency, o.bound_seconds);
  std::printf("BENCH stress_runs_per_second %.1f runs/s -\n",
              t.round_time > 0 ? t.runs / t.round_time : 0.0);
  std::printf("BENCH stress_checks_failed %d checks -\n", t.checks_failed);
  std::printf("BENCH stress_callers_missing %zu records -\n", t.ever_missing.size());
  std::printf("BENCH stress_hung %d processes -\n", t.hung);
  std::printf("BENCH stress_failed %d processes -\n", t.failed);
  std::printf("BENCH stress_documented_ends %d processes -\n", t.documented);
  std::printf("BENCH stress_program_file_gone %d processes -\n", t.program_file_gone);
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  std::string wrong = parseOptions(argc, argv, o);
  if (!wrong.empty()) return usage(wrong);
  signal(SIGPIPE, SIG_IGN);
  Run run;
  if (int refused = prepareViews(o, run); refused != 0) return refused;
  if (int refused = makeFiles(o, run); refused != 0) return refused;
  auto started = Clock::now();
  for (int round = 0; round < o.rounds; ++round) runRound(o, run, round);
  double wall = std::chrono::duration<double>(Clock::now() - started).count();
  // The files are read and removed through a view that is still there.
  const View& last = run.views[run.lost_view == 0 && !run.repaired ? 1 : 0];
  UserFile final_file = parseUserFile(readFile(last.door / "HUEWARD.DAT"));
  report(o, run, wall, final_file.count);
  // A view whose mount has gone cannot be cleared; that is no reason to fail the run.
  std::error_code ignored;
  fs::remove_all(last.root, ignored);
  if (last.root != run.scratch) fs::remove_all(run.scratch, ignored);
  return run.tally.all_ok ? 0 : 1;
}
