// The one table of `make bench`: every figure the other benchmark programs printed as
// "BENCH name value unit verdict target" lines (read from the log of the run), and the figures
// measured here on the real programs, side by side in the same run:
//   - the door's start-up to its first full screen with 100, 1,000, 10,000 and 32,767 records in
//     HUEWARD.DAT (a first-time caller, so the whole file is looked through), and its growth;
//   - ESC to the colors stored in CONFIG.SL2 (door, shell, HUEPUSH), against the floor of the
//     hand-off line's own pipeline into /bin/true (and `/bin/sh -c true` beside it);
//   - from the last `make stress-cluster`, when there is one (the results file it leaves):
//     program runs a second and the worst latency across three mounts of a replicated volume,
//     beside the same rounds on one local disk.
//
//   hue-bench-summary --bin BIN_DIR [--log FILE] [--runs N] [--cluster FILE]

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "bench_figures.h"
#include "tests/support/host_files.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/user_files.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

struct Figure {
  std::string name, value, unit, verdict, target;
};

std::vector<Figure> readLog(const std::string& path) {
  std::vector<Figure> figures;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    size_t at = line.find("BENCH ");
    if (at == std::string::npos) continue;
    std::istringstream words(line.substr(at + 6));
    Figure f;
    words >> f.name >> f.value >> f.unit >> f.verdict;
    std::getline(words, f.target);
    if (!f.target.empty() && f.target[0] == ' ') f.target.erase(0, 1);
    if (!f.name.empty()) figures.push_back(f);
  }
  return figures;
}

using hue_bench::median;
using hue_test_support::Launch;
using hue_test_support::Process;
using hue_test_support::Stream;

std::string format(double v, int decimals) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  return buf;
}

// A started door: standard input and output pipes, standard error /dev/null.
std::unique_ptr<Process> startDoor(const fs::path& door_dir, const std::string& slbbs,
                                   const std::string& name) {
  Launch l;
  l.argv = {(door_dir / "HUEWARD").string(), "/U" + name, "/A100", "/T60", "/M60"};
  l.err = Stream::null();
  l.env = {{"SLBBS", slbbs}, {"LANG", "C.UTF-8"}};
  l.unset_env = {"LC_ALL", "COMSPEC"};
  return std::make_unique<Process>(l);
}

// Reads the door's output until its first full screen has arrived (the last item and the
// bottom line both shown). False when the door ended first.
bool waitFirstScreen(Process& d) {
  std::string seen;
  while (seen.find("Prompt Color") == std::string::npos ||
         seen.find("Press ESC when done") == std::string::npos) {
    size_t before = seen.size();
    if (!d.readSome(seen, 10000) || seen.size() == before) return false;
  }
  return true;
}

void writeUserFile(const fs::path& path, int records) {
  std::vector<hue_test_support::CallerColors> callers;
  for (int i = 0; i < records; ++i) {
    std::vector<int8_t> colors;
    for (int c = 0; c < 11; ++c) colors.push_back(static_cast<int8_t>((i + c) % 16));
    callers.push_back({"CALLER " + std::to_string(i), colors});
  }
  hue_test_support::writeFile(path.string(), hue_test_support::userFileBytes(callers));
}

// Door start-up to the first full screen, median of runs, with records in HUEWARD.DAT and a
// caller who is not among them (the first run, not counted) and then the last of them. The
// caller then hangs up (end of input): no hand-off.
double startUpMs(const fs::path& door_dir, const std::string& slbbs, int records, int runs) {
  std::vector<double> ms;
  // The file is written once, as a BBS's file was written long before the call: the first
  // run adds the new caller and the others find it last, so that every run reads the whole
  // file. (Written whole again just before each start, the file made the door's start-up
  // about 1 ms slower at 10,000 records and no slower at 1,000: pages just written cost their
  // first reader more, which no door on a BBS meets.)
  writeUserFile(door_dir / "HUEWARD.DAT", records);
  for (int i = 0; i < runs + 1; ++i) {
    auto start = Clock::now();
    std::unique_ptr<Process> d = startDoor(door_dir, slbbs, "NEW_CALLER");
    bool ok = waitFirstScreen(*d);
    auto shown = Clock::now();
    d->wait();  // the input ends: the caller hung up
    if (!ok) {
      std::fprintf(stderr, "summary: the door did not show its first screen\n");
      return -1;
    }
    if (i > 0) ms.push_back(std::chrono::duration<double, std::milli>(shown - start).count());
  }
  return median(ms);
}

// The eleven colors read straight from the file (polled, so kept to one small read).
bool readColors(const fs::path& config, unsigned char colors[11]) {
  int fd = open(config.c_str(), O_RDONLY);
  if (fd < 0) return false;
  bool ok = pread(fd, colors, 11, static_cast<off_t>(hue_test_support::kHostColorsOffset)) == 11;
  close(fd);
  return ok;
}

void writeColors(const fs::path& config, const unsigned char colors[11]) {
  int fd = open(config.c_str(), O_WRONLY);
  if (fd < 0) return;
  if (pwrite(fd, colors, 11, static_cast<off_t>(hue_test_support::kHostColorsOffset)) != 11) {
    std::perror("pwrite");
  }
  close(fd);
}

// ESC to the colors stored: the door shows its first screen, gets one color step and ESC
// (then the end of input, so that the ESC counts at once rather than after the lone-ESC
// wait), and the time runs from the ESC until CONFIG.SL2 holds the new colors.
double escToStoredMs(const fs::path& door_dir, const std::string& slbbs, const fs::path& config,
                     int runs, bool lone_escape_wait) {
  std::vector<double> ms;
  const unsigned char zeros[11] = {};
  for (int i = 0; i < runs + 1; ++i) {
    writeUserFile(door_dir / "HUEWARD.DAT", 0);
    writeColors(config, zeros);
    std::unique_ptr<Process> d = startDoor(door_dir, slbbs, "ESC_CALLER");
    if (!waitFirstScreen(*d)) return -1;
    if (!d->write("\x1b[C")) return -1;
    usleep(20000);  // the step is drawn before the ESC comes
    auto start = Clock::now();
    if (!d->write("\x1b")) return -1;
    if (!lone_escape_wait) d->closeInput();
    unsigned char now[11];
    auto deadline = start + std::chrono::seconds(10);
    bool stored = false;
    while (Clock::now() < deadline) {
      if (readColors(config, now) && std::memcmp(now, zeros, 11) != 0) {
        stored = true;
        break;
      }
      usleep(50);
    }
    auto done = Clock::now();
    d->wait();
    if (!stored) {
      std::fprintf(stderr, "summary: the colors were never stored\n");
      return -1;
    }
    if (i > 0) ms.push_back(std::chrono::duration<double, std::milli>(done - start).count());
  }
  return median(ms);
}

// The shell running a line: `/bin/sh -c LINE`, median of runs.
double shellFloorMs(int runs, const char* line = "true") {
  std::vector<double> ms;
  for (int i = 0; i < runs + 1; ++i) {
    Launch l;
    l.argv = {"/bin/sh", "-c", line};
    l.in = Stream::inherit();
    l.out = Stream::null();
    l.err = Stream::inherit();
    auto start = Clock::now();
    Process(l).wait();
    if (i > 0)
      ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  return median(ms);
}

// What the command line asks for.
struct Args {
  std::string bin, log, cluster;
  int runs = 15;
};

std::optional<Args> parseArgs(int argc, char** argv) {
  Args a;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string option = argv[i];
    if (option == "--bin")
      a.bin = argv[i + 1];
    else if (option == "--log")
      a.log = argv[i + 1];
    else if (option == "--runs")
      a.runs = std::max(1, std::atoi(argv[i + 1]));
    else if (option == "--cluster")
      a.cluster = argv[i + 1];
  }
  if (a.bin.empty()) return std::nullopt;
  return a;
}

// Where the door and host of our own measurements live.
struct Place {
  fs::path door, host;
  std::string slbbs() const { return host.string() + "/"; }
  fs::path config() const { return host / "CONFIG.SL2"; }
};

// The door directory and the host, made from the programs in bin; false when they are not all
// built or cannot be set up.
bool preparePlace(const std::string& bin, const Place& place) {
  for (const char* p : {"HUEWARD", "HUEPUSH", "hue-mkhost"}) {
    if (!fs::exists(fs::path(bin) / p)) return false;
  }
  ::setenv("HUE_BIN", bin.c_str(), 1);
  try {
    hue_test_support::makeDoorDir(place.door.string(), {"HUEWARD", "HUEPUSH"},
                                  "; bench\nBench BBS\n\n\n7 15 1 11 14 10 12 13 12 3 14\n");
    hue_test_support::makeHost(place.host.string(), {"--seed", "3", "--node-count", "4"});
  } catch (const std::exception& e) {
    std::fprintf(stderr, "summary: %s\n", e.what());
    return false;
  }
  return true;
}

// The door's start-up by the size of HUEWARD.DAT. It must not grow with the file: at most 1.2
// times with 10,000 records what it is with 100, under 1.5 times with 32,767 (the most the
// 16-bit count holds).
void addStartUp(std::vector<Figure>& figures, const Place& place, int runs) {
  std::map<int, double> start_ms;
  const int kSizes[] = {100, 1000, 10000, 32767};
  for (int records : kSizes)
    start_ms[records] = startUpMs(place.door, place.slbbs(), records, runs);
  for (int records : kSizes) {
    figures.push_back({"door.start_up_" + std::to_string(records) + "_records",
                       format(start_ms[records], 2), "ms", "-", "no target; the growth below"});
  }
  auto growth = [&](int records, double limit, bool strict) {
    double g = start_ms[100] > 0 && start_ms[records] > 0 ? start_ms[records] / start_ms[100] : 0;
    bool met = g > 0 && (strict ? g < limit : g <= limit);
    figures.push_back(
        {"door.start_up_growth_100_to_" + std::to_string(records), format(g, 2), "x",
         met ? "met" : "MISSED",
         std::string(strict ? "<" : "<=") + format(limit, 1) + "x start-up with 100"});
  };
  growth(10000, 1.2, false);
  growth(32767, 1.5, true);
}

// ESC to the colors stored, against the hand-off line's own pipeline into /bin/true measured
// in the same run; /bin/sh -c true beside it, and the road with the line held open.
void addRoad(std::vector<Figure>& figures, const Place& place, int runs) {
  double shell_ms = shellFloorMs(runs * 4);
  double esc_ms = escToStoredMs(place.door, place.slbbs(), place.config(), runs, false);
  double lone_ms =
      escToStoredMs(place.door, place.slbbs(), place.config(), std::max(3, runs / 3), true);
  double floor_ms = shellFloorMs(runs * 4, hue_bench::kPipelineFloor);
  figures.push_back({"road.sh_c_true", format(shell_ms, 3), "ms", "-",
                     "the shell alone, for comparison; no target"});
  figures.push_back({"road.pipeline_floor", format(floor_ms, 3), "ms", "-",
                     std::string("floor: sh -c '") + hue_bench::kPipelineFloor + "', " +
                         format(floor_ms / shell_ms, 2) + "x sh -c true"});
  double ratio = floor_ms > 0 ? esc_ms / floor_ms : 0;
  figures.push_back({"road.esc_to_colors_stored", format(esc_ms, 3), "ms",
                     esc_ms >= 0 && ratio <= hue_bench::kRoadTarget ? "met" : "MISSED",
                     "<=" + format(hue_bench::kRoadTarget, 1) + "x the pipeline floor (" +
                         format(ratio, 2) + "x)"});
  figures.push_back({"road.esc_to_colors_stored_lone_esc", format(lone_ms, 1), "ms", "-",
                     "line held open: includes the 250 ms lone-ESC wait"});
}

// The cluster's figures are those of the last make stress-cluster: it needs root, FUSE and
// minutes, so make bench only shows what that run left.
void addCluster(std::vector<Figure>& figures, const std::string& cluster) {
  std::vector<Figure> from_cluster = fs::exists(cluster) ? readLog(cluster) : std::vector<Figure>{};
  if (from_cluster.empty()) {
    figures.push_back({"cluster", "-", "-", "-", "not run: make stress-cluster (root, FUSE)"});
  }
  figures.insert(figures.end(), from_cluster.begin(), from_cluster.end());
}

// Every figure asked for, in their order; what nobody printed shows as missing.
void addMissing(std::vector<Figure>& figures) {
  const char* expected[] = {"terminal.first_screen",
                            "terminal.first_screen_cp437",
                            "terminal.menu_complete_utf8",
                            "terminal.menu_complete_cp437",
                            "terminal.color_step",
                            "terminal.item_move",
                            "terminal.help_turn",
                            "terminal.help_turn_2",
                            "terminal.renderer_first_screen",
                            "terminal.idle_cpu",
                            "door.start_up_10000_records",
                            "door.start_up_pty_size_answered",
                            "door.start_up_pty_size_unanswered",
                            "door.typed_ahead_30_keys",
                            "door.menu_complete_after_utf8",
                            "door.menu_complete_after_cp437",
                            "door.first_screen_utf8",
                            "door.first_screen_cp437",
                            "editor.first_screen",
                            "editor.item_color_step_most",
                            "editor.item_color_step_median",
                            "editor.item_color_step_above_optimum",
                            "line.settle_unix_2400bps",
                            "line.settle_tcp_9600bps",
                            "line.held_idle_cpu",
                            "line.held_idle_wakeups",
                            "line.flood_cpu_per_mb",
                            "line.flood_longest_gap",
                            "door.start_up_growth_100_to_10000",
                            "door.start_up_growth_100_to_32767",
                            "tools.HUEPUSH",
                            "tools.HUEDUMP",
                            "road.esc_to_colors_stored"};
  for (const char* name : expected) {
    bool found = std::any_of(figures.begin(), figures.end(),
                             [&](const Figure& f) { return f.name == name; });
    if (!found) figures.push_back({name, "-", "-", "MISSING", "not measured in this run"});
  }
}

// The table, and the count of figures that missed their target or were not measured.
void printTable(const std::vector<Figure>& figures) {
  size_t width = 10;
  for (const auto& f : figures) width = std::max(width, f.name.size());
  std::printf("\n=== Benchmark summary (one run) ===\n");
  std::printf("%-*s %12s %-6s %-7s %s\n", static_cast<int>(width), "figure", "value", "unit",
              "verdict", "target");
  int missed = 0;
  for (const auto& f : figures) {
    std::printf("%-*s %12s %-6s %-7s %s\n", static_cast<int>(width), f.name.c_str(),
                f.value.c_str(), f.unit.c_str(), f.verdict.c_str(), f.target.c_str());
    if (f.verdict == "MISSED" || f.verdict == "MISSING") ++missed;
  }
  std::printf("%d figures, %d missed or missing\n", static_cast<int>(figures.size()), missed);
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<Args> args = parseArgs(argc, argv);
  if (!args) {
    std::fprintf(stderr,
                 "usage: hue-bench-summary --bin BIN_DIR [--log FILE] [--runs N] [--cluster "
                 "FILE]\n");
    return 2;
  }
  signal(SIGPIPE, SIG_IGN);
  std::vector<Figure> figures = args->log.empty() ? std::vector<Figure>{} : readLog(args->log);
  hue_test_support::TempDir tmp("hue-summary");
  Place place{tmp / "door", tmp / "bbs"};
  if (preparePlace(args->bin, place)) {
    addStartUp(figures, place, args->runs);
    addRoad(figures, place, args->runs);
  } else {
    figures.push_back(
        {"door.start_up", "-", "-", "MISSING", "HUEWARD, HUEPUSH or hue-mkhost not built"});
  }
  if (!args->cluster.empty()) addCluster(figures, args->cluster);
  addMissing(figures);
  printTable(figures);
  return 0;
}
