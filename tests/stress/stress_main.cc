// Many nodes at once on the real programs: in every round HUEWARD doors for first-time and
// known callers (standard input a pipe with a few keys and ESC, so each hands its colors to
// HUEPUSH through the shell), HUEPUSH runs with color sets of their own, HUELOAD runs, and a
// writer that changes other bytes of CONFIG.SL2 the way a cooperating host program would, all
// started together. After each round HUEWARD.DAT must hold every caller exactly once with a
// count that matches, and CONFIG.SL2 one whole color set that some run of the round stored,
// the writer's last change and every other byte as it was. A process that has not ended
// within the bound is killed and the run fails.
//
//   hue-stress [--rounds N] [--doors N] [--pushes N] [--loaders N] [--bound-seconds S]
//              [--writer-unlocked 1] [--views DIR1,DIR2,...]
//              [--fault-round N --fault-command CMD [--fault-after N] [--lost-view K]
//               [--repair-command CMD]]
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
// that view). --repair-command runs after that round's checks; the round is then checked again.
//
// Without --views the files live in a new directory under /tmp. The programs are found
// through HUE_BIN (else build/bin). Prints its figures; exit code 0 when every check held.

#include <fcntl.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <random>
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
  std::vector<fs::path> views;
  int fault_round = 0;  // counted from 1; 0 for none
  int fault_after = -1;
  int lost_view = 0;  // counted from 1; 0 for none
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
// that ended it, or a status of -1 when it was killed as hung.
struct Proc {
  std::string what;
  Kind kind = Kind::kDoor;
  std::string caller;  // doors: the caller's name
  size_t view = 0;
  std::shared_ptr<Process> process;
  Clock::time_point started;
  double seconds = 0;
  int status = -1;
  int signal = 0;
  bool done = false;
};

// Standard input a pipe that gets input (and stays open with keep_input_open), standard output
// and error /dev/null.
Proc spawn(const std::string& what, const std::vector<std::string>& argv,
           const std::map<std::string, std::string>& env, const std::string& input,
           bool keep_input_open) {
  Proc p;
  p.what = what;
  Launch l;
  l.argv = argv;
  l.env = env;
  l.unset_env = {"COMSPEC"};
  l.out = Stream::null();
  l.err = Stream::null();
  p.started = Clock::now();
  try {
    p.process = std::make_shared<Process>(l);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "hue-stress: %s\n", e.what());
    std::exit(2);
  }
  if (!input.empty() && !p.process->write(input)) std::perror("write");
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

// Waits for every process, killing those still running after the bound, and starts the fault
// (when one is given) once enough processes have ended.
void waitAll(std::vector<Proc>& procs, int bound_seconds, Fault* fault, int& hung) {
  auto deadline = Clock::now() + std::chrono::seconds(bound_seconds);
  size_t left = procs.size();
  while (left > 0) {
    bool progress = false;
    for (Proc& p : procs) {
      if (p.done || !p.process->exited()) continue;
      p.done = true;
      p.status = p.process->reap(0);
      p.signal = p.process->signal();
      p.seconds = std::chrono::duration<double>(Clock::now() - p.started).count();
      p.process->closeInput();
      --left;
      progress = true;
    }
    if (fault != nullptr && !fault->started && procs.size() - left >= fault->after) {
      fault->started = true;
      fault->process = std::make_shared<Process>(commandLine(fault->command));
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
  if (fault != nullptr && fault->started && fault->process) {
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
  Bytes original;                   // CONFIG.SL2 as made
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

Findings checkFiles(const View& v, const Expected& e) {
  Findings out;
  auto problem = [&](const std::string& text) { out.problems.push_back(text); };
  // HUEWARD.DAT: every caller so far exactly once, the count matching.
  UserFile f = parseUserFile(readFile(v.door / "HUEWARD.DAT"));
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
  // CONFIG.SL2: whole, one stored set, the writer's last change, the rest as it was.
  Bytes now = readFile(v.config());
  if (now.size() != kHostConfigBytes) {
    problem("CONFIG.SL2 has " + std::to_string(now.size()) + " bytes");
    out.config_bad = true;
    return out;
  }
  HostColors shown = hue_test_support::hostColors(now);
  Bytes colors(shown.begin(), shown.end());
  std::vector<Bytes> sets = e.stored_sets;
  for (const auto& [name, c] : f.records) sets.push_back(c);
  sets.push_back({7, 15, 1, 11, 14, 10, 12, 13, 12, 3, 14});
  if (std::find(sets.begin(), sets.end(), colors) == sets.end()) {
    problem("CONFIG.SL2 holds colors " + colorLine(colors) + ", no set that was stored");
    out.config_bad = true;
  }
  if (e.writer_bytes &&
      !std::equal(e.writer_bytes->begin(), e.writer_bytes->end(), now.begin() + kWriterAt)) {
    problem("the writer's last change was lost");
    out.config_bad = true;
  } else if (e.writer_lost != 0 && !e.writer_unlocked) {
    problem("a write-back undid " + std::to_string(e.writer_lost) + " of the writer's changes");
    out.config_bad = true;
  }
  int changed = 0;
  for (size_t i = 0; i < kHostConfigBytes; ++i) {
    bool colors_byte = i >= kHostColorsOffset && i < kHostColorsOffset + kHostColorCount;
    bool writer_byte = i >= kWriterAt && i < kWriterAt + 4;
    if (!colors_byte && !writer_byte && now[i] != e.original[i]) ++changed;
  }
  if (changed > 0) {
    problem("CONFIG.SL2: " + std::to_string(changed) + " bytes of the host's changed");
    out.config_bad = true;
  }
  return out;
}

std::string joined(const std::vector<std::string>& texts) {
  std::string out;
  for (const auto& t : texts) out += (out.empty() ? "" : "; ") + t;
  return out;
}

std::vector<fs::path> splitViews(const std::string& list) {
  std::vector<fs::path> views;
  std::stringstream in(list);
  std::string item;
  while (std::getline(in, item, ',')) {
    if (!item.empty()) views.emplace_back(item);
  }
  return views;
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

int usage(const std::string& what) {
  std::fprintf(stderr, "hue-stress: %s\n", what.c_str());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; i += 2) {
    std::string a = argv[i];
    if (i + 1 >= argc) return usage("option " + a + " needs a value");
    std::string value = argv[i + 1];
    int v = std::atoi(value.c_str());
    if (a == "--rounds")
      o.rounds = v;
    else if (a == "--doors")
      o.doors = v;
    else if (a == "--pushes")
      o.pushes = v;
    else if (a == "--loaders")
      o.loaders = v;
    else if (a == "--bound-seconds")
      o.bound_seconds = v;
    else if (a == "--writer-unlocked")
      o.writer_unlocked = v != 0;
    else if (a == "--views")
      o.views = splitViews(value);
    else if (a == "--fault-round")
      o.fault_round = v;
    else if (a == "--fault-after")
      o.fault_after = v;
    else if (a == "--lost-view")
      o.lost_view = v;
    else if (a == "--fault-command")
      o.fault_command = value;
    else if (a == "--repair-command")
      o.repair_command = value;
    else
      return usage("unknown option " + a);
  }
  if (o.fault_round != 0 && o.fault_command.empty()) {
    return usage("--fault-round needs --fault-command");
  }
  size_t view_count = std::max<size_t>(o.views.size(), 1);
  if (o.lost_view < 0 || static_cast<size_t>(o.lost_view) > view_count ||
      (o.lost_view != 0 && view_count < 2)) {
    return usage("--lost-view names one of two or more views");
  }
  signal(SIGPIPE, SIG_IGN);
  const char* bin_env = std::getenv("HUE_BIN");
  fs::path bin = bin_env ? bin_env : "build/bin";
  for (const char* prog : {"HUEWARD", "HUEPUSH", "HUELOAD", "hue-mkhost"}) {
    if (!fs::exists(bin / prog)) {
      std::fprintf(stderr, "%s not built in %s\n", prog, bin.c_str());
      return 2;
    }
  }

  // The run's directory: under the temporary directory, or made through the first view and
  // seen through each. The writer's tally and other scratch stay on the local disk.
  std::unique_ptr<hue_test_support::TempDir> local;
  try {
    local = std::make_unique<hue_test_support::TempDir>("hue-stress");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "hue-stress: %s\n", e.what());
    return 2;
  }
  fs::path scratch = local->path();
  std::vector<View> views;
  fs::path shared;  // the run's directory through the first view
  if (o.views.empty()) {
    shared = scratch;
    views.push_back(View{scratch, scratch, {}, {}});
  } else {
    std::string tmpl = (o.views[0] / "hs-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) {
      std::string why = std::strerror(errno);
      fs::remove_all(scratch);
      return usage("cannot make a directory in " + o.views[0].string() + ": " + why);
    }
    shared = tmpl;
    for (const fs::path& given : o.views)
      views.push_back(View{given, given / shared.filename(), {}, {}});
  }
  for (View& v : views) {
    v.door = v.root / "door";
    v.host = v.root / "bbs";
  }
  auto give_up = [&](const std::string& why) {
    std::error_code ignored;
    fs::remove_all(shared, ignored);
    fs::remove_all(scratch, ignored);
    return usage(why);
  };
  if (views.size() > 1) {
    std::string why = checkViews(views);
    if (!why.empty()) return give_up(why);
  }
  for (const View& v : views) {
    if (v.door.string().size() + 1 > kDoorDirMax) {
      return give_up("the door directory " + v.door.string() + " is longer than the " +
                     std::to_string(kDoorDirMax) + " characters HUEWARD takes: give shorter views");
    }
    if (v.slbbs().size() > kHostDirMax) {
      return give_up("the host directory " + v.slbbs() + " is longer than the " +
                     std::to_string(kHostDirMax) + " characters HUEPUSH takes: give shorter views");
    }
  }

  // The door and host directories, made once through the first view.
  const View& first = views[0];
  try {
    hue_test_support::makeDoorDir(first.door.string(), {"HUEWARD", "HUEPUSH", "HUELOAD"},
                                  std::string("; stress\nStress BBS\n\n\n") + kDefaults + "\n");
    hue_test_support::writeFile((first.door / "HUEWARD.DAT").string(),
                                hue_test_support::emptyUserFile());
    hue_test_support::makeHost(first.host.string(),
                               {"--seed", "9", "--node-count", "8", "--delay-method", "1"});
  } catch (const std::exception& e) {
    std::fprintf(stderr, "hue-stress: %s\n", e.what());
    return 2;
  }
  Expected expect;
  expect.original = readFile(first.config());
  expect.writer_unlocked = o.writer_unlocked;
  const size_t lost_view = o.lost_view > 0 ? static_cast<size_t>(o.lost_view - 1) : views.size();

  bool all_ok = true;
  int runs = 0, hung = 0, failed = 0, writer_lost = 0, documented = 0;
  int checks_failed = 0, config_bad = 0, max_count_gap = 0, max_doubled = 0, max_strangers = 0;
  std::set<std::string> ever_missing;
  double max_latency = 0, round_time = 0;
  std::map<std::string, double> max_latency_of;  // by program
  bool repaired = false;                         // a view taken away is back
  auto started = Clock::now();
  const int known = o.doors / 2;
  const int writer_changes = 100;

  for (int round = 0; round < o.rounds; ++round) {
    const bool fault_round = round + 1 == o.fault_round;
    const bool loses_view = fault_round && lost_view < views.size();
    auto view_of = [&](int index) { return static_cast<size_t>(index + round) % views.size(); };
    std::vector<Proc> procs;
    expect.stored_sets.clear();
    // Doors: the first half call every round (first-time in round 0, known after), the rest
    // are new callers of this round only.
    for (int i = 0; i < o.doors; ++i) {
      std::string name = i < known ? "KNOWN " + std::to_string(i)
                                   : "R" + std::to_string(round) + " NEW " + std::to_string(i);
      // Down i%11 items, i%5 color steps, then ESC; a lone ESC settles when no byte follows.
      std::string keys;
      for (int k = 0; k < i % 11; ++k) keys += "\x1b[B";
      for (int k = 0; k < i % 5 + 1; ++k) keys += "\x1b[C";
      keys += "\x1b";
      const View& v = views[view_of(i)];
      Proc p = spawn("HUEWARD " + name,
                     {(v.door / "HUEWARD").string(), "/U" + underscored(name), "/A100", "/T60",
                      "/M60", "/O" + std::to_string(i % 8 + 1)},
                     {{"SLBBS", v.slbbs()}}, keys, true);
      p.kind = Kind::kDoor;
      p.caller = name;
      p.view = view_of(i);
      procs.push_back(p);
    }
    for (int k = 0; k < o.pushes; ++k) {
      Bytes set = pushSet(round, k);
      expect.stored_sets.push_back(set);
      const View& v = views[view_of(k)];
      Proc p = spawn("HUEPUSH set " + std::to_string(k), {(v.door / "HUEPUSH").string()},
                     {{"SLBBS", v.slbbs()}}, colorLine(set) + "\r\n", false);
      p.kind = Kind::kPush;
      p.view = view_of(k);
      procs.push_back(p);
    }
    for (int l = 0; l < o.loaders; ++l) {
      // Known callers of earlier rounds, and one caller nobody has seen (the defaults).
      std::string name = l == 0 ? "NOBODY" : "KNOWN " + std::to_string(l % std::max(known, 1));
      const View& v = views[view_of(l)];
      Proc p = spawn("HUELOAD " + name, {(v.door / "HUELOAD").string(), underscored(name)},
                     {{"SLBBS", v.slbbs()}}, "", false);
      p.kind = Kind::kLoader;
      p.view = view_of(l);
      procs.push_back(p);
    }
    // The writer takes the views in turn by round, never the one a fault takes away.
    size_t writer_view = static_cast<size_t>(round) % views.size();
    if (loses_view && writer_view == lost_view) writer_view = (writer_view + 1) % views.size();
    Proc w;
    w.what = "writer";
    w.kind = Kind::kWriter;
    w.view = writer_view;
    w.process = startWriter(views[writer_view].config(), writer_changes, !o.writer_unlocked,
                            scratch / "writer_lost");
    w.started = Clock::now();
    procs.push_back(w);

    Fault fault;
    if (fault_round) {
      fault.command = o.fault_command;
      fault.after = o.fault_after >= 0 ? static_cast<size_t>(o.fault_after) : procs.size() / 3;
    }
    auto round_start = Clock::now();
    waitAll(procs, o.bound_seconds, fault_round ? &fault : nullptr, hung);
    double round_seconds = std::chrono::duration<double>(Clock::now() - round_start).count();
    round_time += round_seconds;
    runs += static_cast<int>(procs.size()) - 1;
    if (fault_round && (!fault.started || fault.status != 0)) {
      std::fprintf(stderr, "FAILED: the fault command %s\n",
                   fault.started ? ("ended with " + endText(fault.status, fault.signal)).c_str()
                                 : "never ran");
      all_ok = false;
    }

    // How every process ended. Through a view taken away, the documented errors are counted.
    std::map<std::string, int> lost_ends;
    bool writer_done = false;
    for (const Proc& p : procs) {
      max_latency = std::max(max_latency, p.seconds);
      double& of = max_latency_of[programOf(p.kind)];
      of = std::max(of, p.seconds);
      bool normal = p.status == 0;
      if (p.status == -1) {
        all_ok = false;  // hung: counted and reported by waitAll
      } else if (!normal && loses_view && p.view == lost_view &&
                 documentedEnd(p.kind, p.status, p.signal)) {
        ++documented;
        ++lost_ends[programOf(p.kind) + " " + endText(p.status, p.signal)];
      } else if (!normal) {
        std::fprintf(stderr, "FAILED: %s ended with %s\n", p.what.c_str(),
                     endText(p.status, p.signal).c_str());
        ++failed;
        all_ok = false;
      }
      if (p.kind == Kind::kDoor) {
        if (normal) {
          expect.callers.insert(p.caller);
          expect.uncertain.erase(p.caller);
        } else if (expect.callers.count(p.caller) == 0) {
          expect.uncertain.insert(p.caller);
        }
      }
      if (p.kind == Kind::kWriter) writer_done = normal;
    }
    int lost = -1;
    if (writer_done) {
      std::ifstream(scratch / "writer_lost") >> lost;
      expect.writer_bytes = Bytes{static_cast<uint8_t>(writer_changes),
                                  static_cast<uint8_t>(writer_changes >> 8), 0xA5, 0x5A};
    } else {
      expect.writer_bytes.reset();
    }
    fs::remove(scratch / "writer_lost");
    expect.writer_lost = std::max(lost, 0);
    writer_lost += std::max(lost, 0);

    // The checks read through every view, the first one the writer did not use; a view taken
    // away by the fault is left out until the repair has brought it back.
    auto check_round = [&](const std::string& label, bool skip_lost) {
      std::vector<std::string> first_problems;
      std::string through_others;
      bool first_view = true;
      Bytes first_user, first_config;
      for (size_t n = 1; n <= views.size(); ++n) {
        size_t k = (writer_view + n) % views.size();
        if (skip_lost && k == lost_view) continue;
        Findings found = checkFiles(views[k], expect);
        for (const std::string& c : found.missing) ever_missing.insert(c);
        max_count_gap = std::max(max_count_gap, std::abs(found.count_gap));
        max_doubled = std::max(max_doubled, found.doubled);
        max_strangers = std::max(max_strangers, found.strangers);
        Bytes user = readFile(views[k].door / "HUEWARD.DAT");
        Bytes config = readFile(views[k].config());
        if (first_view) {
          first_problems = found.problems;
          first_user = user;
          first_config = config;
          first_view = false;
          if (found.config_bad) ++config_bad;
          continue;
        }
        if (found.problems != first_problems) {
          through_others += " [through " + views[k].given.string() + ": " +
                            (found.problems.empty() ? "no problem" : joined(found.problems)) + "]";
        }
        if (user != first_user || config != first_config) {
          through_others += " [" + views[k].given.string() + " shows " +
                            (user != first_user ? "HUEWARD.DAT" : "CONFIG.SL2") +
                            " otherwise than the first view checked]";
        }
      }
      std::printf("%s%s%s%s\n", label.c_str(), first_problems.empty() ? "" : ": ",
                  joined(first_problems).c_str(), through_others.c_str());
      if (!first_problems.empty() || !through_others.empty()) {
        all_ok = false;
        ++checks_failed;
      }
    };
    char label[128];
    std::snprintf(label, sizeof label, "round %d: %zu processes in %.2f s", round + 1, procs.size(),
                  round_seconds);
    check_round(label, loses_view);
    if (loses_view) {
      int ended = 0;
      std::string ends;
      for (const auto& [what, n] : lost_ends) {
        ends += (ends.empty() ? " (" : ", ") + what + ": " + std::to_string(n);
        ended += n;
      }
      std::printf("  view %s taken away: %d of its processes ended with documented errors%s\n",
                  views[lost_view].given.c_str(), ended, ends.empty() ? "" : (ends + ")").c_str());
    }
    if (fault_round && !o.repair_command.empty()) {
      hue_test_support::Result repair = hue_test_support::run(commandLine(o.repair_command));
      if (repair.code != 0) {
        std::fprintf(stderr, "FAILED: the repair command ended with %s\n",
                     endText(repair.code, repair.signal).c_str());
        all_ok = false;
      }
      check_round("round " + std::to_string(round + 1) + " after the repair", false);
      repaired = true;
    }
    // The next round's writer starts from its own bytes as they stand.
  }

  double wall = std::chrono::duration<double>(Clock::now() - started).count();
  // The files are read and removed through a view that is still there.
  const View& last = views[lost_view == 0 && !repaired ? 1 : 0];
  UserFile final_file = parseUserFile(readFile(last.door / "HUEWARD.DAT"));
  std::printf(
      "stress: %d rounds, %d program runs (%d doors, %d HUEPUSH, %d HUELOAD a round) and a "
      "writer, wall %.2f s, max latency %.3f s, %d records, %d hung, %d failed: %s\n",
      o.rounds, runs, o.doors, o.pushes, o.loaders, wall, max_latency, final_file.count, hung,
      failed, all_ok ? "OK" : "FAILED");
  std::printf("worst latency by program:");
  for (const auto& [program, seconds] : max_latency_of) {
    std::printf(" %s %.3f s", program.c_str(), seconds);
  }
  std::printf("\n");
  if (views.size() > 1) {
    std::printf("views: %zu (", views.size());
    for (size_t k = 0; k < views.size(); ++k) {
      std::printf("%s%s", k ? ", " : "", views[k].given.c_str());
    }
    std::printf(")\n");
  }
  if (checks_failed > 0) {
    std::printf(
        "lost: %d checks failed; %zu callers missing at some check; count off by up to %d; up to "
        "%d records doubled and %d of nobody's; CONFIG.SL2 wrong at %d checks\n",
        checks_failed, ever_missing.size(), max_count_gap, max_doubled, max_strangers, config_bad);
  }
  if (documented > 0) {
    std::printf("documented errors through the view taken away: %d\n", documented);
  }
  if (o.writer_unlocked) {
    std::printf("writer without the lock: %d of its %d changes undone by a write-back\n",
                writer_lost, o.rounds * writer_changes);
  }
  std::printf("BENCH stress_max_latency %.3f s %d\n", max_latency, o.bound_seconds);
  std::printf("BENCH stress_runs_per_second %.1f runs/s -\n",
              round_time > 0 ? runs / round_time : 0.0);
  std::printf("BENCH stress_checks_failed %d checks -\n", checks_failed);
  std::printf("BENCH stress_callers_missing %zu records -\n", ever_missing.size());
  // A view whose mount has gone cannot be cleared; that is no reason to fail the run.
  std::error_code ignored;
  fs::remove_all(last.root, ignored);
  if (last.root != scratch) fs::remove_all(scratch, ignored);
  return all_ok ? 0 : 1;
}
