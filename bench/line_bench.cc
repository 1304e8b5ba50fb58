// The real HUEWARD on the lines callers have, measured:
//   - start-up to the first full screen on a pseudo-terminal that knows its size, one that
//     does not and whose terminal answers the door's size question, and one that never does;
//   - the bytes of the first screen sent before its eleven items and its key hints are complete
//     (what a caller on a slow line waits for before the menu can be read and used), and the
//     whole first screen, in UTF-8 and in code page 437, each beside its optimum (optimum.h)
//     on the screen the terminal shows;
//   - the bytes of 30 keys typed ahead against one color step and the optimum of that update,
//     on a pseudo-terminal;
//   - the screen settled after the last of 30 keys a second for 2 seconds, on a Unix socket
//     read at 2,400 bps and on TCP over loopback at 9,600 bps with a small receive buffer;
//   - the processor time and wake-ups of the key wait while an update is held for a line
//     that takes nothing;
//   - a flood of keys over telnet: the processor time per MB of keys and the longest the
//     screen went without an update while they kept coming.
//
//   line_bench BIN_DIR [GROUP...]   (start_up menu typed_ahead settle held flood; all by default)

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench_figures.h"
#include "door/door.h"
#include "optimum.h"
#include "tests/support/door_dir.h"
#include "tests/support/proc_figures.h"
#include "tests/support/process.h"
#include "tests/support/pty_program.h"
#include "tests/support/socket_caller.h"
#include "tests/support/terminal_screen.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using hue_bench::benchLine;
using hue_bench::median;
using hue_test_support::cpuSeconds;
using hue_test_support::DoorDir;
using hue_test_support::Launch;
using hue_test_support::PtyProgram;
using hue_test_support::SocketCaller;
using hue_test_support::statusValue;

double msSince(Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

constexpr const char* kConfig = "; bench\nBench BBS\n\n\n7 15 1 11 14 10 12 13 12 3 14\n";

std::map<std::string, std::string> doorEnv() {
  return {{"TERM", "xterm"}, {"LANG", "C.UTF-8"}, {"COMSPEC", "/bin/true"}};
}

bool firstScreen(const PtyProgram& t) {
  return t.screen().shows(22, "Press ESC when done") &&
         t.screen().rowText(t.screen().rows()).find_first_not_of(' ') != std::string::npos;
}

Launch doorLaunch(const DoorDir& dir) {
  Launch l;
  l.argv = {dir.path("HUEWARD")};
  l.env = doorEnv();
  l.unset_env = {"LC_ALL", "LC_CTYPE"};
  return l;
}

// Start-up to the first full screen on a pseudo-terminal, median of runs: pty_rows 0 is a
// terminal that does not know its size; answers says whether the emulator answers the door.
double startUpMs(const DoorDir& dir, int pty_rows, bool answers, int runs) {
  std::vector<double> ms;
  for (int i = 0; i < runs + 1; ++i) {
    dir.resetUserFile();
    Launch l = doorLaunch(dir);
    l.unset_env.insert(l.unset_env.end(), {"LINES", "COLUMNS"});
    l.pty = hue_test_support::PtyLaunch{pty_rows, pty_rows == 0 ? 0 : 80};
    auto start = Clock::now();
    PtyProgram term(l);
    term.answerQueries(answers);
    if (!term.pumpUntil([&] { return firstScreen(term); }, 10'000)) return -1;
    double took = msSince(start);
    if (i > 0) ms.push_back(took);
  }
  return median(ms);
}

void startUpFigures() {
  DoorDir dir{kConfig};
  const int kRuns = 9;
  double known = startUpMs(dir, 25, true, kRuns);
  double answered = startUpMs(dir, 0, true, kRuns);
  double never = startUpMs(dir, 0, false, 3);
  std::printf("Door start-up to the first full screen on a pseudo-terminal (median):\n");
  std::printf("  size known (TIOCGWINSZ)            %8.2f ms\n", known);
  std::printf("  size asked, terminal answers       %8.2f ms   target <= known + 20 ms\n",
              answered);
  std::printf("  size asked, terminal never answers %8.2f ms   target <= 550 ms\n", never);
  benchLine("door.start_up_pty_size_known", known, "ms", known >= 0, "no target; the floor");
  benchLine("door.start_up_pty_size_answered", answered, "ms",
            answered >= 0 && answered <= known + 20, "<=known+20ms");
  benchLine("door.start_up_pty_size_unanswered", never, "ms", never >= 0 && never <= 550,
            "<=550ms");
}

// The first screen as a caller's terminal reads it byte by byte: after how many bytes rows 9 to
// 19 (the items) and 22 (the key hints) show what they show at the end.
void menuFirstFigures() {
  std::printf("Bytes of the first screen before its items and key hints are complete:\n");
  for (platform::Encoding encoding : {platform::Encoding::kUtf8, platform::Encoding::kCp437}) {
    bool utf8 = encoding == platform::Encoding::kUtf8;
    const char* name = utf8 ? "utf8" : "cp437";
    DoorDir dir{kConfig};
    Launch l = doorLaunch(dir);
    l.env["LANG"] = utf8 ? "C.UTF-8" : "C";
    PtyProgram term(l);
    if (!term.pumpUntil([&] {
          return term.screen().anywhere("Press ESC when done") && term.screen().shows(25, "SYSOP");
        })) {
      benchLine((std::string("door.menu_complete_after_") + name).c_str(), -1, "bytes", false,
                "the door did not start");
      continue;
    }
    term.pumpQuiet();
    std::string first = term.output();
    term.send("\x1b");
    term.finish();
    hue_test_support::TerminalScreen replay;
    std::vector<hue_test_support::TerminalScreen::RowChanges> rows =
        replay.feedRowChanges(first, encoding);
    size_t menu = 0;
    for (int r = 1; r <= 25; ++r)
      if (platform::inRowSet(door::kMenuRows, r)) menu = std::max(menu, rows[r - 1].final);
    // The optima of the screen the terminal shows, from a terminal of which nothing is known.
    platform::Screen shown = hue_bench::screenShown(replay, encoding);
    hue_bench::UpdateQuestion q{
        &shown, {}, replay.cursorCol(), replay.cursorRow(), encoding, door::kMenuRows};
    long optimum = hue_bench::shortestUpdate(q, static_cast<long>(first.size())).bytes;
    long menu_optimum = hue_bench::shortestFirstRows(q, static_cast<long>(menu)).bytes;
    double ratio = optimum > 0 ? static_cast<double>(first.size()) / optimum : 0;
    double menu_ratio = menu_optimum > 0 ? static_cast<double>(menu) / menu_optimum : 0;
    // The whole first screen: 2,667 bytes in UTF-8 and 2,039 in code page 437 before the
    // preview of rows 20 and 21, at most 240 more with it.
    size_t first_target = utf8 ? 2667 + 240 : 2039 + 240;
    std::printf(
        "  %-6s items and hints complete after %5zu bytes (optimum %ld, ratio %.3f; target <= "
        "1.03%s)\n"
        "         whole first screen %5zu bytes (optimum %ld, ratio %.3f; target <= 1.02 and <= "
        "%zu)\n",
        name, menu, menu_optimum, menu_ratio, utf8 ? " and <= 1200" : "", first.size(), optimum,
        ratio, first_target);
    char text[128];
    std::snprintf(text, sizeof text, "<=1.02x optimum (optimum %ld, ratio %.3f), <=%zu", optimum,
                  ratio, first_target);
    benchLine((std::string("door.first_screen_") + name).c_str(), static_cast<double>(first.size()),
              "bytes", optimum > 0 && ratio <= 1.02 && first.size() <= first_target, text);
    std::snprintf(text, sizeof text, "<=1.03x the menu-first optimum (%ld, ratio %.3f)%s (of %zu)",
                  menu_optimum, menu_ratio, utf8 ? ", <=1200" : "", first.size());
    benchLine((std::string("door.menu_complete_after_") + name).c_str(), static_cast<double>(menu),
              "bytes", menu_optimum > 0 && menu_ratio <= 1.03 && (!utf8 || menu <= 1200), text);
  }
}

// Bytes on a pseudo-terminal: one Space, then 30 at once.
void typedAheadFigures() {
  DoorDir dir{kConfig};
  PtyProgram term(doorLaunch(dir));
  if (!term.pumpUntil([&] { return firstScreen(term); })) {
    benchLine("door.typed_ahead_30_keys", -1, "bytes", false, "the door did not start");
    return;
  }
  term.pumpQuiet();
  size_t before = term.output().size();
  term.send(" ");
  term.pumpQuiet();
  size_t step = term.output().size() - before;
  before = term.output().size();
  term.send(std::string(30, ' '));
  term.pumpQuiet();
  std::string output = term.output();
  size_t thirty = output.size() - before;
  term.send("\x1b");
  term.finish();
  // The optimum of one update from what the terminal showed before the keys to what it shows
  // after them.
  hue_test_support::TerminalScreen replay;
  replay.feed(output.substr(0, before));
  platform::TerminalView view = hue_bench::viewShown(replay, platform::Encoding::kUtf8);
  replay.feed(output.substr(before));
  platform::Screen shown = hue_bench::screenShown(replay, platform::Encoding::kUtf8);
  hue_bench::UpdateQuestion q{
      &shown,         view, replay.cursorCol(), replay.cursorRow(), platform::Encoding::kUtf8,
      door::kMenuRows};
  long optimum = hue_bench::shortestUpdate(q, static_cast<long>(thirty)).bytes;
  std::printf("Keys typed ahead on a pseudo-terminal:\n");
  std::printf(
      "  one color step %zu bytes; 30 Spaces at once %zu bytes (optimum %ld)   target <= %zu\n",
      step, thirty, optimum, 2 * step);
  char text[96];
  std::snprintf(text, sizeof text, "<=2x one step (%zu); optimum %ld, ratio %.3f", step, optimum,
                optimum > 0 ? static_cast<double>(thirty) / optimum : 0.0);
  benchLine("door.typed_ahead_30_keys", static_cast<double>(thirty), "bytes", thirty <= 2 * step,
            text);
}

// Seconds from the last of 60 keys (30 a second) to the screen showing their end state.
double settleSeconds(SocketCaller::Line line, double bytes_per_second, int receive_buffer) {
  DoorDir dir{kConfig};
  SocketCaller::Options o;
  o.line = line;
  o.receive_buffer = receive_buffer;
  o.launch = doorLaunch(dir);
  o.launch.unset_env.insert(o.launch.unset_env.end(), {"LINES", "COLUMNS"});
  SocketCaller caller(o);
  if (!caller.start()) return -1;
  if (!caller.runUntil([&] { return caller.screen().shows(22, "Press ESC when done"); })) {
    return -1;
  }
  caller.runFor(300);
  caller.setBytesPerSecond(bytes_per_second);
  for (int i = 0; i < 59; ++i) caller.schedule(i * 1000 / 30, " ");
  caller.schedule(59 * 1000 / 30, "\x1b[B");
  Clock::time_point last_key = Clock::now() + std::chrono::milliseconds(59 * 1000 / 30);
  auto settled = [&] {
    return caller.screen().shows(9, " Green      ") &&
           hue_test_support::TerminalScreen::isAnsi(caller.screen().cell(10, 38).bg, 4);
  };
  if (!caller.runUntil(settled, 60'000)) return -1;
  double s = std::chrono::duration<double>(Clock::now() - last_key).count();
  caller.send("\x1b");
  caller.finish();
  return s;
}

void settleFigures() {
  double unix_s = settleSeconds(SocketCaller::Line::kUnix, 240, 0);
  double tcp_s = settleSeconds(SocketCaller::Line::kTcp, 960, 1024);
  std::printf("Screen settled after the last of 30 keys a second for 2 seconds:\n");
  std::printf("  Unix socket read at 2,400 bps        %6.3f s   target <= 1 s\n", unix_s);
  std::printf("  TCP over loopback at 9,600 bps       %6.3f s   target <= 2 s\n", tcp_s);
  benchLine("line.settle_unix_2400bps", unix_s, "s", unix_s >= 0 && unix_s <= 1.0, "<=1");
  benchLine("line.settle_tcp_9600bps", tcp_s, "s", tcp_s >= 0 && tcp_s <= 2.0, "<=2");
}

// The key wait while an update is held: a Unix socket whose reader has stopped reading.
void heldFigures() {
  DoorDir dir{kConfig};
  SocketCaller::Options o;
  o.launch = doorLaunch(dir);
  o.launch.env["LINES"] = "25";
  o.launch.unset_env.push_back("COLUMNS");
  SocketCaller caller(o);
  if (!caller.start() || !caller.runUntil([&] { return caller.screen().shows(22, "Press ESC"); })) {
    benchLine("line.held_idle_cpu", -1, "%core", false, "the door did not start");
    return;
  }
  caller.runFor(300);
  caller.pauseReading(true);
  caller.send(" ");  // drawn, sent; the line has not taken it
  caller.runFor(200);
  caller.send(" ");  // held
  caller.runFor(500);
  const int kMs = 10'000;
  double cpu0 = cpuSeconds(caller.pid());
  long switches0 = statusValue(caller.pid(), "voluntary_ctxt_switches:");
  caller.runFor(kMs);
  double cpu = 100.0 * (cpuSeconds(caller.pid()) - cpu0) / (kMs / 1000.0);
  double wakeups =
      static_cast<double>(statusValue(caller.pid(), "voluntary_ctxt_switches:") - switches0) /
      (kMs / 1000.0);
  caller.pauseReading(false);
  caller.send("\x1b");
  caller.finish();
  std::printf("Key wait with an update held for a line that takes nothing, %d s:\n", kMs / 1000);
  std::printf("  processor time %6.3f %% of one core   target <= 0.5 %%\n", cpu);
  std::printf("  wake-ups       %6.1f per second      target <= 20\n", wakeups);
  benchLine("line.held_idle_cpu", cpu, "%core", cpu >= 0 && cpu <= 0.5, "<=0.5");
  benchLine("line.held_idle_wakeups", wakeups, "/s", wakeups >= 0 && wakeups <= 20, "<=20");
}

// A flood of keys over telnet, sent as fast as the door takes them and its screen read as fast
// as it comes: Space and Down, each a change of the screen. The door's processor time per MB of
// keys (from the first key to the door idle again), and the longest the caller's screen went
// without an update while keys kept coming.
void floodFigures() {
  DoorDir dir{kConfig};
  SocketCaller::Options o;
  o.line = SocketCaller::Line::kTcp;
  o.launch = doorLaunch(dir);
  SocketCaller caller(o);
  if (!caller.start() || !caller.runUntil([&] { return caller.screen().shows(22, "Press ESC"); })) {
    benchLine("line.flood_cpu_per_mb", -1, "s", false, "the door did not start");
    benchLine("line.flood_longest_gap", -1, "s", false, "the door did not start");
    return;
  }
  caller.runFor(300);
  constexpr size_t kBytes = 16'000'000;
  double cpu0 = cpuSeconds(caller.pid());
  caller.flood(" \x1b[B", kBytes);
  caller.runUntil([&] { return !caller.flooding(); }, 120'000);
  double gap = caller.floodLongestSilence();
  bool flooded = !caller.flooding();
  // The keys still in the line handled: the door idle, its output quiet.
  caller.runUntil([&] { return msSince(caller.lastByteAt()) > 500; }, 60'000);
  double cpu = (cpuSeconds(caller.pid()) - cpu0) / (kBytes / 1e6);
  caller.send("\x1b");
  caller.finish();
  std::printf("A flood of keys over telnet (%zu MB of Space and Down):\n", kBytes / 1'000'000);
  std::printf("  processor time          %6.3f s per MB   target <= 0.1\n", cpu);
  std::printf("  longest without update  %6.3f s          target <= 0.25\n", gap);
  benchLine("line.flood_cpu_per_mb", cpu, "s", flooded && cpu >= 0 && cpu <= 0.1, "<=0.1");
  benchLine("line.flood_longest_gap", gap, "s", flooded && gap <= 0.25, "<=0.25");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || !fs::exists(fs::path(argv[1]) / "HUEWARD")) {
    std::printf("line_bench: HUEWARD not found; give its directory\n");
    return 0;
  }
  ::setenv("HUE_BIN", argv[1], 1);  // the door directories get copies of its programs
  const std::vector<std::pair<std::string, void (*)()>> groups = {
      {"start_up", startUpFigures}, {"menu", menuFirstFigures}, {"typed_ahead", typedAheadFigures},
      {"settle", settleFigures},    {"held", heldFigures},      {"flood", floodFigures}};
  std::vector<std::string> chosen(argv + 2, argv + argc);
  for (const auto& [name, figures] : groups) {
    if (!chosen.empty() && std::find(chosen.begin(), chosen.end(), name) == chosen.end()) continue;
    figures();
    std::fflush(stdout);
  }
  return 0;
}
