// Bytes the terminal renderer sends for screens like the door's editor, side by side with
// what ncurses sends for the same screens; a frame with nothing changed; and the processor
// time and wake-ups of an idle key wait on a pseudo-terminal.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "bench_figures.h"
#include "ncurses_screen.h"
#include "platform/console.h"
#include "platform/key_wait.h"
#include "platform/posix/posix_keyboard.h"
#include "platform/posix/terminal.h"
#include "platform/renderer.h"
#include "platform/sim/rendering_display.h"
#include "tests/support/golden.h"
#include "tests/support/proc_figures.h"
#include "tests/support/process.h"
#include "tests/support/pty.h"
#include "tests/support/terminal_screen.h"

namespace {

using hue_bench::benchLine;
using hue_test_support::GoldenScreen;
using hue_test_support::loadGolden;
using hue_test_support::paintGolden;
using platform::Console;
using platform::Encoding;
using platform::Screen;

// The editor's screens, as the golden files hold them: the first screen of a first-time
// caller (status line included), and the screens one key later.
struct EditorScreens {
  GoldenScreen first = loadGolden("editor-first");
  GoldenScreen color_step = loadGolden("editor-right");  // Right: item 1, name, sample, preview
  GoldenScreen item_move = loadGolden("editor-down");    // Down: item 1 plain, item 2 selected
  GoldenScreen help_turn = loadGolden("editor-help1");   // F1: the help box's page turn
};

// One console drawn through the renderer into a string, and through ncurses; our bytes are also
// read back through the terminal emulator, so that the figures count a correct screen.
struct Rig {
  Screen screen;
  Console console{screen};
  platform::sim::RenderingDisplay display{console, {Encoding::kUtf8, 25, true}};
  hue_bench::NcursesScreen curses;
  hue_test_support::TerminalScreen vt;
  int mismatches = 0;

  // The golden painted as the door would have drawn it, then one update: our bytes and
  // ncurses' bytes.
  void show(const GoldenScreen& g, long& ours, long& theirs) {
    paintGolden(console, g);
    size_t before = display.output().size();
    display.flush();
    ours = static_cast<long>(display.output().size() - before);
    auto cells = vt.snapshot();
    vt.feed(display.output().substr(before));
    if (!vt.diff(screen, Encoding::kUtf8, cells).empty()) ++mismatches;
    theirs = curses.draw(screen, console.cursorColumn(), console.cursorRow());
  }
};

void row(const char* what, long ours, long theirs, const char* target) {
  std::printf("  %-40s %6ld %8ld   %s\n", what, ours, theirs, target);
}

void screenFigures() {
  std::setlocale(LC_ALL, "C.UTF-8");
  EditorScreens screens;
  long first, first_nc, color, color_nc, move, move_nc, help, help_nc, idle, idle_nc, ignored;
  int mismatches = 0;
  // Each update from the first screen, on a terminal that shows it.
  auto fromFirst = [&](const GoldenScreen& to, long& ours, long& theirs) {
    Rig rig;
    rig.show(screens.first, ignored, ignored);
    rig.show(to, ours, theirs);
    mismatches += rig.mismatches;
  };
  {
    Rig rig;
    rig.show(screens.first, first, first_nc);
    mismatches += rig.mismatches;
  }
  fromFirst(screens.color_step, color, color_nc);
  fromFirst(screens.item_move, move, move_nc);
  fromFirst(screens.help_turn, help, help_nc);
  // Nothing changed: the same screen drawn again (the status line drawn over as before a key).
  bool no_write = false;
  {
    Rig rig;
    rig.show(screens.first, ignored, ignored);
    int writes_before = rig.display.writes();
    rig.show(screens.first, idle, idle_nc);
    no_write = rig.display.writes() == writes_before;
    mismatches += rig.mismatches;
  }

  std::printf("Terminal bytes, UTF-8, 80x25 (ours vs ncurses 6.4 with TERM=xterm):\n");
  std::printf("  %-40s %6s %8s   %s\n", "update", "ours", "ncurses", "target");
  row("first full screen", first, first_nc, "<= 2904 and <= ncurses");
  row("color step", color, color_nc, "<= 130");
  row("item move", move, move_nc, "<= 65");
  row("help-page turn", help, help_nc, "<= 300");
  row("nothing changed (the same screen drawn)", idle, idle_nc, "0, no write");
  std::printf("  nothing changed made a write: %s\n", no_write ? "no" : "YES");
  std::printf("  our screens read back through libvterm: %s\n",
              mismatches == 0 ? "all as the model" : "MISMATCH");
  auto verdict = [](bool met) { return met ? "met" : "MISSED"; };
  // The first screen: 2,664 bytes before the preview of rows 20 and 21, at most 240 more with it.
  benchLine("terminal.first_screen", first, "bytes", verdict(first <= 2904 && first <= first_nc),
            "<=2904 and <=ncurses(" + std::to_string(first_nc) + ")");
  benchLine("terminal.color_step", color, "bytes", verdict(color <= 130),
            "<=130 (ncurses " + std::to_string(color_nc) + ")");
  benchLine("terminal.item_move", move, "bytes", verdict(move <= 65),
            "<=65 (ncurses " + std::to_string(move_nc) + ")");
  benchLine("terminal.help_turn", help, "bytes", verdict(help <= 300),
            "<=300 (ncurses " + std::to_string(help_nc) + ")");
  benchLine("terminal.nothing_changed", idle, "bytes", verdict(idle == 0 && no_write),
            "0 and no write");

  // 20 cells of one row in another color.
  Screen screen;
  Console console(screen);
  platform::sim::RenderingDisplay plain(console, {Encoding::kUtf8, 25, true});
  hue_bench::NcursesScreen curses;
  console.window(1, 1, 80, 24);
  console.textColor(11);
  console.clrScr();
  for (int r = 1; r <= 24; ++r) {
    console.gotoXY(1, r);
    console.write("Some text to fill the row with, more or less like a menu screen");
  }
  console.gotoXY(1, 24);
  plain.flush();
  curses.draw(screen, console.cursorColumn(), console.cursorRow());
  console.gotoXY(30, 12);
  console.textColor(14);
  console.write("twenty cells changed");
  size_t before = plain.output().size();
  plain.flush();
  long twenty = static_cast<long>(plain.output().size() - before);
  long twenty_nc = curses.draw(screen, console.cursorColumn(), console.cursorRow());
  // Minimal: ESC[12;30H (8), ESC[1;33m (7), 20 characters.
  long minimal = 8 + 7 + 20;
  char target[64];
  std::snprintf(target, sizeof target, "<= %ld (1.25 x minimal %ld)", minimal * 5 / 4, minimal);
  row("20 cells, one row, one color change", twenty, twenty_nc, target);

  // Code page 437 raw for comparison (no ncurses figure).
  Screen raw_screen;
  Console raw_console(raw_screen);
  platform::sim::RenderingDisplay raw(raw_console, {Encoding::kCp437, 25, true});
  paintGolden(raw_console, screens.first);
  raw.flush();
  std::printf("  %-40s %6zu\n", "first full screen, code page 437 raw", raw.output().size());
}

// The child of the idle measurement: a key wait on the pseudo-terminal for idle_ms, then the
// parent is told and key round trips are answered until 'q'.
int idleChild(int slave, int done_fd, int idle_ms) {
  Screen screen;
  Console console(screen);
  platform::posix::Terminal terminal(console, slave, slave);
  platform::posix::PosixKeyboard& keyboard = terminal.keyboard();
  console.clrScr();
  console.write("waiting");
  auto start = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(idle_ms)) {
    if (platform::awaitKey(keyboard, terminal) == platform::InputStatus::kReady) keyboard.readKey();
  }
  char done = 'd';
  if (::write(done_fd, &done, 1) != 1) return 2;
  for (;;) {
    platform::InputStatus status = platform::awaitKey(keyboard, terminal);
    if (status == platform::InputStatus::kGone) break;
    if (status != platform::InputStatus::kReady) continue;
    uint8_t key = keyboard.readKey();
    if (key == 'q') break;
    console.gotoXY(1, 2);
    console.putChar(key);  // shown by the next key wait, which follows at once
  }
  terminal.restore();
  return 0;
}

void idleFigures() {
  const int kIdleMs = 10'000;
  hue_test_support::Pty pty(25, 80);
  int master = pty.master(), slave = pty.slave();
  int done[2];
  if (::pipe(done) != 0) return;
  hue_test_support::Launch l;
  l.in = l.out = l.err = hue_test_support::Stream::inherit();
  l.inherit = {{slave, slave}, {done[1], done[1]}};
  l.body = [master, slave, done, kIdleMs] {
    ::close(master);
    ::close(done[0]);
    return idleChild(slave, done[1], kIdleMs);
  };
  hue_test_support::Process idler(l);
  pid_t child = idler.pid();
  ::close(done[1]);
  // Drain the child's output while it idles, as a terminal would.
  std::string shown;
  auto drain = [&](int wait_ms) {
    struct pollfd p[2] = {{master, POLLIN, 0}, {done[0], POLLIN, 0}};
    int ready = ::poll(p, 2, wait_ms);
    if (ready > 0 && (p[0].revents & POLLIN)) {
      char buf[4096];
      ssize_t n = ::read(master, buf, sizeof buf);
      if (n > 0) shown.append(buf, static_cast<size_t>(n));
    }
    return ready > 0 && (p[1].revents & POLLIN);
  };
  while (!drain(1000)) {
  }
  double cpu_percent = 100.0 * hue_test_support::cpuSeconds(child) / (kIdleMs / 1000.0);
  // The scheduler's own count in nanoseconds, finer than the clock ticks of stat.
  double schedstat_percent = -1;
  {
    std::ifstream sched("/proc/" + std::to_string(child) + "/schedstat");
    double run_ns = -1;
    if (sched >> run_ns) schedstat_percent = 100.0 * run_ns / 1e9 / (kIdleMs / 1000.0);
  }
  long switches = hue_test_support::statusValue(child, "voluntary_ctxt_switches:");
  double wakeups = static_cast<double>(switches) / (kIdleMs / 1000.0);

  // Key latency: from a byte typed to its echo on the screen.
  std::vector<double> latencies;
  for (int i = 0; i < 20; ++i) {
    shown.clear();
    char key = static_cast<char>('A' + i);  // 'q' ends the child
    auto t0 = std::chrono::steady_clock::now();
    if (::write(master, &key, 1) != 1) break;
    while (shown.find(key) == std::string::npos) {
      struct pollfd p {
        master, POLLIN, 0
      };
      if (::poll(&p, 1, 2000) <= 0) break;
      char buf[256];
      ssize_t n = ::read(master, buf, sizeof buf);
      if (n <= 0) break;
      shown.append(buf, static_cast<size_t>(n));
    }
    latencies.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    ::usleep(37'000);  // arrive at a different point of the poll interval each time
  }
  if (::write(master, "q", 1) != 1) ::kill(child, SIGKILL);
  idler.wait();
  ::close(done[0]);
  std::sort(latencies.begin(), latencies.end());
  std::printf("Idle key wait on a pseudo-terminal, %d s (PosixKeyboard, poll %d ms):\n",
              kIdleMs / 1000, platform::posix::PosixKeyboard::kPollMs);
  std::printf(
      "  processor time           %6.3f %% of one core   target <= 0.5 %%"
      " (stat ticks; schedstat %.4f %%)\n",
      cpu_percent, schedstat_percent);
  std::printf("  wake-ups                 %6.1f per second      target <= 20\n", wakeups);
  benchLine("terminal.idle_cpu", cpu_percent, "%core", cpu_percent <= 0.5 ? "met" : "MISSED",
            "<=0.5");
  benchLine("terminal.idle_wakeups", wakeups, "/s", wakeups <= 20 ? "met" : "MISSED", "<=20");
  if (!latencies.empty()) {
    std::printf("  key to screen latency    median %.2f ms, worst %.2f ms over %zu keys\n",
                latencies[latencies.size() / 2], latencies.back(), latencies.size());
  }
}

// Processor time of the renderer itself, on the editor's screens.
void BM_FirstScreen(benchmark::State& state) {
  EditorScreens screens;
  for (auto _ : state) {
    Screen screen;
    Console console(screen);
    platform::ConsoleRenderer renderer(console, {Encoding::kUtf8, 25, true});
    paintGolden(console, screens.first);
    benchmark::DoNotOptimize(renderer.update());
  }
}
BENCHMARK(BM_FirstScreen);

void BM_ColorStep(benchmark::State& state) {
  EditorScreens screens;
  Screen screen;
  Console console(screen);
  platform::ConsoleRenderer renderer(console, {Encoding::kUtf8, 25, true});
  paintGolden(console, screens.first);
  renderer.update();
  bool stepped = false;
  for (auto _ : state) {
    stepped = !stepped;
    paintGolden(console, stepped ? screens.color_step : screens.first);
    benchmark::DoNotOptimize(renderer.update());
  }
}
BENCHMARK(BM_ColorStep);

void BM_NothingChanged(benchmark::State& state) {
  EditorScreens screens;
  Screen screen;
  Console console(screen);
  platform::ConsoleRenderer renderer(console, {Encoding::kUtf8, 25, true});
  paintGolden(console, screens.first);
  renderer.update();
  for (auto _ : state) {
    paintGolden(console, screens.first);
    benchmark::DoNotOptimize(renderer.update());
  }
}
BENCHMARK(BM_NothingChanged);

}  // namespace

int main(int argc, char** argv) {
  screenFigures();
  std::fflush(stdout);
  idleFigures();
  std::fflush(stdout);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
