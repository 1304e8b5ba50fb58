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
//              [--writer-unlocked 1]
//
// The programs are found through HUE_BIN (else build/bin). Prints its figures; exit code 0
// when every check held.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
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
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<uint8_t>;

constexpr size_t kConfigSize = 6858;
constexpr size_t kColorsAt = 2147;
constexpr size_t kWriterAt = 5000;  // four bytes of the host's own that the writer changes
constexpr off_t kWriteLockOffset = 0x7FFF0000;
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
};

Bytes readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// One started process: its pid, the pipe to its standard input (or -1), when it started.
struct Proc {
  std::string what;
  pid_t pid = -1;
  int input = -1;
  Clock::time_point started;
  double seconds = 0;
  int status = -1;
  bool done = false;
};

Proc spawn(const std::string& what, const std::vector<std::string>& argv,
           const std::map<std::string, std::string>& env, const std::string& input,
           bool keep_input_open) {
  Proc p;
  p.what = what;
  int in[2];
  if (pipe(in) != 0) {
    std::perror("pipe");
    std::exit(2);
  }
  p.started = Clock::now();
  p.pid = fork();
  if (p.pid < 0) {
    std::perror("fork");
    std::exit(2);
  }
  if (p.pid == 0) {
    dup2(in[0], 0);
    close(in[0]);
    close(in[1]);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
    unsetenv("COMSPEC");
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  close(in[0]);
  if (!input.empty() && write(in[1], input.data(), input.size()) < 0) std::perror("write");
  if (keep_input_open) {
    p.input = in[1];
  } else {
    close(in[1]);
  }
  return p;
}

// The writer: as a host program that shares CONFIG.SL2 with the color tools would, it stores a
// counter in four bytes of its own, changes times, under the package's write-back lock (or,
// with locked false, without it), and before each change reads its bytes back to see whether
// its last change is still there. It ends with the number of changes it found undone written
// to lost_path.
pid_t startWriter(const fs::path& config, int changes, bool locked, const fs::path& lost_path) {
  pid_t pid = fork();
  if (pid != 0) return pid;
  int fd = open(config.c_str(), O_RDWR);
  if (fd < 0) _exit(3);
  int lost = 0;
  uint8_t last[4] = {};
  for (int i = 1; i <= changes; ++i) {
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = kWriteLockOffset;
    lock.l_len = 1;
    if (locked && fcntl(fd, F_OFD_SETLKW, &lock) != 0) _exit(4);
    uint8_t seen[4] = {};
    if (i > 1 && (pread(fd, seen, sizeof seen, kWriterAt) != sizeof seen ||
                  std::memcmp(seen, last, sizeof seen) != 0)) {
      ++lost;
    }
    uint8_t value[4] = {static_cast<uint8_t>(i), static_cast<uint8_t>(i >> 8), 0xA5, 0x5A};
    if (pwrite(fd, value, sizeof value, kWriterAt) != sizeof value) _exit(5);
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
  _exit(0);
}

// Waits for every process, killing those still running after the bound. False when one hung
// or failed.
bool waitAll(std::vector<Proc>& procs, int bound_seconds, double& max_latency, int& hung,
             int& failed) {
  auto deadline = Clock::now() + std::chrono::seconds(bound_seconds);
  size_t left = procs.size();
  while (left > 0) {
    bool progress = false;
    for (Proc& p : procs) {
      if (p.done) continue;
      int status = 0;
      pid_t r = waitpid(p.pid, &status, WNOHANG);
      if (r == p.pid) {
        p.done = true;
        p.status = status;
        p.seconds = std::chrono::duration<double>(Clock::now() - p.started).count();
        if (p.input >= 0) close(p.input);
        --left;
        progress = true;
      }
    }
    if (left == 0) break;
    if (Clock::now() > deadline) {
      for (Proc& p : procs) {
        if (p.done) continue;
        std::fprintf(stderr, "HUNG: %s (pid %d) still running after %d s; killed\n", p.what.c_str(),
                     p.pid, bound_seconds);
        kill(p.pid, SIGKILL);
        waitpid(p.pid, &p.status, 0);
        p.done = true;
        p.status = -1;
        ++hung;
        if (p.input >= 0) close(p.input);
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
  bool ok = hung == 0;
  for (const Proc& p : procs) {
    max_latency = std::max(max_latency, p.seconds);
    if (p.status == -1) continue;
    if (!WIFEXITED(p.status) || WEXITSTATUS(p.status) != 0) {
      std::fprintf(stderr, "FAILED: %s ended with status %d\n", p.what.c_str(), p.status);
      ++failed;
      ok = false;
    }
  }
  return ok;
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

struct UserFile {
  int count = -1;
  std::vector<std::pair<std::string, Bytes>> records;
  std::string problem;
};

UserFile parseUserFile(const Bytes& b) {
  UserFile f;
  if (b.size() < 2) {
    f.problem = "HUEWARD.DAT shorter than its count";
    return f;
  }
  f.count = static_cast<int16_t>(b[0] | (b[1] << 8));
  if (b.size() != 2 + 52 * static_cast<size_t>(std::max(f.count, 0))) {
    f.problem = "count " + std::to_string(f.count) + " but " + std::to_string(b.size()) + " bytes";
  }
  for (size_t at = 2; at + 52 <= b.size(); at += 52) {
    std::string name(b.begin() + at, std::find(b.begin() + at, b.begin() + at + 41, 0));
    f.records.emplace_back(name, Bytes(b.begin() + at + 41, b.begin() + at + 52));
  }
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string a = argv[i];
    int v = std::atoi(argv[i + 1]);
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
    else {
      std::fprintf(stderr, "unknown option %s\n", a.c_str());
      return 2;
    }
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

  char tmpl[] = "/tmp/hue-stress-XXXXXX";
  if (!mkdtemp(tmpl)) {
    std::perror("mkdtemp");
    return 2;
  }
  fs::path tmp = tmpl;
  fs::path door = tmp / "door";
  fs::path host = tmp / "bbs";
  fs::create_directories(door);
  for (const char* prog : {"HUEWARD", "HUEPUSH", "HUELOAD"}) fs::copy_file(bin / prog, door / prog);
  writeFile(door / "HUEWARD.CFG", std::string("; stress\nStress BBS\n\n\n") + kDefaults + "\n");
  writeFile(door / "HUEWARD.DAT", std::string(2, '\0'));
  std::string mkhost = (bin / "hue-mkhost").string() +
                       " --seed 9 --node-count 8 --delay-method 1 " + host.string() + " >/dev/null";
  if (std::system(mkhost.c_str()) != 0) {
    std::fprintf(stderr, "hue-mkhost failed\n");
    return 2;
  }
  fs::path config = host / "CONFIG.SL2";
  const Bytes original = readFile(config);
  std::map<std::string, std::string> env = {{"SLBBS", host.string() + "/"}};

  bool all_ok = true;
  int runs = 0, hung = 0, failed = 0, writer_lost = 0;
  double max_latency = 0;
  auto started = Clock::now();
  std::set<std::string> callers;  // everyone who has ever called
  const int known = o.doors / 2;
  const int writer_changes = 100;

  for (int round = 0; round < o.rounds; ++round) {
    std::vector<Proc> procs;
    std::vector<Bytes> stored_sets = {};
    // Doors: the first half call every round (first-time in round 0, known after), the rest
    // are new callers of this round only.
    for (int i = 0; i < o.doors; ++i) {
      std::string name = i < known ? "KNOWN " + std::to_string(i)
                                   : "R" + std::to_string(round) + " NEW " + std::to_string(i);
      callers.insert(name);
      // Down i%11 items, i%5 color steps, then ESC; a lone ESC settles when no byte follows.
      std::string keys;
      for (int k = 0; k < i % 11; ++k) keys += "\x1b[B";
      for (int k = 0; k < i % 5 + 1; ++k) keys += "\x1b[C";
      keys += "\x1b";
      procs.push_back(spawn("HUEWARD " + name,
                            {(door / "HUEWARD").string(), "/U" + underscored(name), "/A100", "/T60",
                             "/M60", "/O" + std::to_string(i % 8 + 1)},
                            env, keys, true));
    }
    for (int k = 0; k < o.pushes; ++k) {
      Bytes set = pushSet(round, k);
      stored_sets.push_back(set);
      procs.push_back(spawn("HUEPUSH set " + std::to_string(k), {(door / "HUEPUSH").string()}, env,
                            colorLine(set) + "\r\n", false));
    }
    for (int l = 0; l < o.loaders; ++l) {
      // Known callers of earlier rounds, and one caller nobody has seen (the defaults).
      std::string name = l == 0 ? "NOBODY" : "KNOWN " + std::to_string(l % std::max(known, 1));
      procs.push_back(spawn("HUELOAD " + name, {(door / "HUELOAD").string(), underscored(name)},
                            env, "", false));
    }
    pid_t writer = startWriter(config, writer_changes, !o.writer_unlocked, tmp / "writer_lost");
    Proc w;
    w.what = "writer";
    w.pid = writer;
    w.started = Clock::now();
    procs.push_back(w);

    auto round_start = Clock::now();
    if (!waitAll(procs, o.bound_seconds, max_latency, hung, failed)) all_ok = false;
    double round_seconds = std::chrono::duration<double>(Clock::now() - round_start).count();
    runs += static_cast<int>(procs.size()) - 1;

    // HUEWARD.DAT: every caller so far exactly once, the count matching.
    UserFile f = parseUserFile(readFile(door / "HUEWARD.DAT"));
    std::map<std::string, int> seen;
    for (const auto& [name, colors] : f.records) ++seen[name];
    std::string problem = f.problem;
    if (problem.empty() && seen.size() != f.records.size()) problem = "a caller is on file twice";
    for (const std::string& c : callers) {
      if (problem.empty() && seen[c] != 1)
        problem = c + " is on file " + std::to_string(seen[c]) + " times";
    }
    if (problem.empty() && f.records.size() != callers.size()) problem = "records of nobody's";
    // CONFIG.SL2: whole, one stored set, the writer's last change, the rest as it was.
    Bytes now = readFile(config);
    if (problem.empty() && now.size() != kConfigSize)
      problem = "CONFIG.SL2 has " + std::to_string(now.size()) + " bytes";
    if (problem.empty()) {
      Bytes colors(now.begin() + kColorsAt, now.begin() + kColorsAt + 11);
      std::vector<Bytes> sets = stored_sets;
      for (const auto& [name, c] : f.records) sets.push_back(c);
      Bytes defaults = {7, 15, 1, 11, 14, 10, 12, 13, 12, 3, 14};
      sets.push_back(defaults);
      if (std::find(sets.begin(), sets.end(), colors) == sets.end()) {
        problem = "CONFIG.SL2 holds colors " + colorLine(colors) + ", no set that was stored";
      }
      Bytes writer_bytes = {static_cast<uint8_t>(writer_changes),
                            static_cast<uint8_t>(writer_changes >> 8), 0xA5, 0x5A};
      int lost = -1;
      std::ifstream(tmp / "writer_lost") >> lost;
      writer_lost += std::max(lost, 0);
      if (!std::equal(writer_bytes.begin(), writer_bytes.end(), now.begin() + kWriterAt)) {
        problem = "the writer's last change was lost";
      } else if (lost != 0 && !o.writer_unlocked) {
        problem = "a write-back undid " + std::to_string(lost) + " of the writer's changes";
      }
      for (size_t i = 0; problem.empty() && i < kConfigSize; ++i) {
        bool colors_byte = i >= kColorsAt && i < kColorsAt + 11;
        bool writer_byte = i >= kWriterAt && i < kWriterAt + 4;
        if (!colors_byte && !writer_byte && now[i] != original[i]) {
          problem = "CONFIG.SL2 byte " + std::to_string(i) + " changed";
        }
      }
    }
    std::printf("round %d: %zu processes in %.2f s%s%s\n", round + 1, procs.size(), round_seconds,
                problem.empty() ? "" : ": ", problem.c_str());
    if (!problem.empty()) all_ok = false;
    // The next round's writer starts from its own bytes as they stand.
  }

  double wall = std::chrono::duration<double>(Clock::now() - started).count();
  UserFile final_file = parseUserFile(readFile(door / "HUEWARD.DAT"));
  std::printf(
      "stress: %d rounds, %d program runs (%d doors, %d HUEPUSH, %d HUELOAD a round) and a "
      "writer, wall %.2f s, max latency %.3f s, %d records, %d hung, %d failed: %s\n",
      o.rounds, runs, o.doors, o.pushes, o.loaders, wall, max_latency, final_file.count, hung,
      failed, all_ok ? "OK" : "FAILED");
  if (o.writer_unlocked) {
    std::printf("writer without the lock: %d of its %d changes undone by a write-back\n",
                writer_lost, o.rounds * writer_changes);
  }
  std::printf("BENCH stress_max_latency %.3f s %d\n", max_latency, o.bound_seconds);
  fs::remove_all(tmp);
  return all_ok ? 0 : 1;
}
