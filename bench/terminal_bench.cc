// Bytes the terminal renderer sends for screens like the door's editor, side by side with the
// optimum of each update (the exact search of optimum.h) and what ncurses sends for the same
// screens; a frame with nothing changed; the renderer's time for the first screen; and the
// processor time and wake-ups of an idle key wait on a pseudo-terminal.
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
#include "door/door.h"
#include "ncurses_screen.h"
#include "optimum.h"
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
  GoldenScreen color_step = loadGolden("editor-right");   // Right: item 1, name, sample, preview
  GoldenScreen item_move = loadGolden("editor-down");     // Down: item 1 plain, item 2 selected
  GoldenScreen help_turn = loadGolden("editor-help1");    // F1: the help box's page turn
  GoldenScreen help_turn_2 = loadGolden("editor-help2");  // F1 again: the next page
};

// One update's bytes beside the optimum of the same update (bench/optimum.h) and ncurses'.
struct Update {
  long ours = 0, theirs = 0, optimum = -1;
  long menu = 0, menu_optimum = -1;  // the first screen: bytes until the menu rows are final
  double ratio() const { return optimum > 0 ? static_cast<double>(ours) / optimum : 0; }
};

// One console drawn through the renderer into a string, the door's rows sent first, and through
// ncurses; our bytes are also read back through the terminal emulator, so that the figures count
// a correct screen, and so are the optimum's, so that it counts a sequence that does the same.
struct Rig {
  explicit Rig(Encoding e) : encoding(e), display(console, {e, 25, true}) {
    display.sendFirst(door::kMenuRows);
  }
  Encoding encoding;
  Screen screen;
  Console console{screen};
  platform::sim::RenderingDisplay display;
  hue_bench::NcursesScreen curses;
  hue_test_support::TerminalScreen vt;
  int mismatches = 0;

  // The golden painted as the door would have drawn it, then one update: our bytes, ncurses'
  // bytes, and (with_optimum) the optimum.
  Update show(const GoldenScreen& g, bool with_optimum = true) {
    Update u;
    paintGolden(console, g);
    platform::TerminalView view = display.renderer().view();
    std::string before = display.output();
    display.flush();
    std::string bytes = display.output().substr(before.size());
    u.ours = static_cast<long>(bytes.size());
    auto cells = vt.snapshot();
    vt.feed(bytes, encoding);
    if (!vt.diff(screen, encoding, cells).empty()) ++mismatches;
    if (encoding == Encoding::kUtf8) {
      u.theirs = curses.draw(screen, console.cursorColumn(), console.cursorRow());
    }
    if (!with_optimum) return u;
    hue_bench::UpdateQuestion q{
        &screen, view, console.cursorColumn(), console.cursorRow(), encoding, door::kMenuRows};
    hue_bench::UpdateOptimum best = hue_bench::shortestUpdate(q, u.ours);
    u.optimum = best.bytes;
    if (!hue_bench::showsTheSame(before, bytes, best.sequence, encoding)) ++mismatches;
    if (before.empty()) {
      hue_test_support::TerminalScreen replay;
      auto rows = replay.feedRowChanges(bytes, encoding);
      for (int r = 1; r <= 25; ++r)
        if (platform::inRowSet(door::kMenuRows, r))
          u.menu = std::max(u.menu, static_cast<long>(rows[static_cast<size_t>(r - 1)].final));
      hue_bench::UpdateOptimum menu = hue_bench::shortestFirstRows(q, u.menu);
      u.menu_optimum = menu.bytes;
      if (!hue_bench::showsTheSame(before, bytes, menu.sequence, encoding, door::kMenuRows))
        ++mismatches;
    }
    return u;
  }
};

void row(const char* what, long ours, long theirs, const char* target) {
  std::printf("  %-40s %6ld %8ld   %s\n", what, ours, theirs, target);
}

std::string ofOptimum(const Update& u) {
  char text[96];
  std::snprintf(text, sizeof text, "optimum %ld, ratio %.3f", u.optimum, u.ratio());
  return text;
}

// The renderer's time for the first screen, median of many.
double firstScreenMs(const GoldenScreen& first) {
  Screen screen;
  Console console(screen);
  paintGolden(console, first);
  platform::RenderOptions options{Encoding::kUtf8, 25, true};
  options.first_rows = door::kMenuRows;
  std::vector<double> ms;
  for (int i = 0; i < 400; ++i) {
    platform::TerminalView view;
    std::string out;
    auto start = std::chrono::steady_clock::now();
    platform::renderFrame(screen, console.cursorColumn(), console.cursorRow(), view, options, out);
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                     .count());
  }
  return hue_bench::median(ms);
}

void screenFigures() {
  std::setlocale(LC_ALL, "C.UTF-8");
  EditorScreens screens;
  int mismatches = 0;
  // Each update from the first screen (or from the one given), on a terminal that shows it.
  auto after = [&](std::initializer_list<const GoldenScreen*> before, const GoldenScreen& to) {
    Rig rig(Encoding::kUtf8);
    for (const GoldenScreen* g : before) rig.show(*g, false);
    Update u = rig.show(to);
    mismatches += rig.mismatches;
    return u;
  };
  Update first, first_cp437;
  {
    Rig rig(Encoding::kUtf8), rig_cp437(Encoding::kCp437);
    first = rig.show(screens.first);
    first_cp437 = rig_cp437.show(screens.first);
    mismatches += rig.mismatches + rig_cp437.mismatches;
  }
  Update color = after({&screens.first}, screens.color_step);
  Update move = after({&screens.first}, screens.item_move);
  Update help = after({&screens.first}, screens.help_turn);
  Update help_2 = after({&screens.first, &screens.help_turn}, screens.help_turn_2);
  // Nothing changed: the same screen drawn again (the status line drawn over as before a key).
  bool no_write = false;
  Update idle;
  {
    Rig rig(Encoding::kUtf8);
    rig.show(screens.first, false);
    int writes_before = rig.display.writes();
    idle = rig.show(screens.first, false);
    no_write = rig.display.writes() == writes_before;
    mismatches += rig.mismatches;
  }

  std::printf(
      "Terminal bytes, UTF-8, 80x25, the menu rows first (ours vs the optimum, and ncurses 6.4 "
      "with TERM=xterm):\n");
  std::printf("  %-40s %6s %8s %8s %6s   %s\n", "update", "ours", "optimum", "ncurses", "ratio",
              "target");
  auto line = [](const char* what, const Update& u, const char* target) {
    std::printf("  %-40s %6ld %8ld %8ld %6.3f   %s\n", what, u.ours, u.optimum, u.theirs, u.ratio(),
                target);
  };
  line("first full screen", first, "<= 1.02 x optimum, <= 2904 and <= ncurses");
  line("color step", color, "<= optimum + 4, <= 130");
  line("item move", move, "<= optimum + 4, <= 65");
  line("help-page turn", help, "<= optimum + 4, <= 300");
  line("help-page turn, the next page", help_2, "<= optimum + 4");
  row("nothing changed (the same screen drawn)", idle.ours, idle.theirs, "0, no write");
  std::printf("  %-40s %6ld %8ld %8s %6.3f   %s\n", "first full screen, code page 437",
              first_cp437.ours, first_cp437.optimum, "", first_cp437.ratio(), "<= 1.02 x optimum");
  auto menuRatio = [](const Update& u) {
    return u.menu_optimum > 0 ? static_cast<double>(u.menu) / u.menu_optimum : 0;
  };
  for (const Update* u : {&first, &first_cp437}) {
    std::printf("  %-40s %6ld %8ld %8s %6.3f   %s\n",
                u == &first ? "menu rows complete, UTF-8" : "menu rows complete, code page 437",
                u->menu, u->menu_optimum, "", menuRatio(*u), "<= 1.03 x the menu-first optimum");
  }
  std::printf("  nothing changed made a write: %s\n", no_write ? "no" : "YES");
  std::printf("  our screens and the optima's read back through libvterm: %s\n",
              mismatches == 0 ? "all as the model" : "MISMATCH");
  auto verdict = [&](bool met) { return met && mismatches == 0 ? "met" : "MISSED"; };
  auto within = [](const Update& u, double times) {
    return u.optimum > 0 && u.ours <= times * static_cast<double>(u.optimum);
  };
  auto near = [](const Update& u) { return u.optimum >= 0 && u.ours <= u.optimum + 4; };
  // The first screen: 2,664 bytes before the preview of rows 20 and 21, at most 240 more with it.
  benchLine("terminal.first_screen", first.ours, "bytes",
            verdict(within(first, 1.02) && first.ours <= 2904 && first.ours <= first.theirs),
            "<=1.02x optimum (" + ofOptimum(first) + "), <=2904 and <=ncurses(" +
                std::to_string(first.theirs) + ")");
  benchLine("terminal.first_screen_cp437", first_cp437.ours, "bytes",
            verdict(within(first_cp437, 1.02)), "<=1.02x optimum (" + ofOptimum(first_cp437) + ")");
  for (const Update* u : {&first, &first_cp437}) {
    char target[96];
    std::snprintf(target, sizeof target, "<=1.03x the menu-first optimum (%ld, ratio %.3f)",
                  u->menu_optimum, menuRatio(*u));
    benchLine(u == &first ? "terminal.menu_complete_utf8" : "terminal.menu_complete_cp437", u->menu,
              "bytes", verdict(u->menu_optimum > 0 && menuRatio(*u) <= 1.03), target);
  }
  benchLine("terminal.color_step", color.ours, "bytes", verdict(near(color) && color.ours <= 130),
            "<=optimum+4 (" + ofOptimum(color) + "), <=130 (ncurses " +
                std::to_string(color.theirs) + ")");
  benchLine(
      "terminal.item_move", move.ours, "bytes", verdict(near(move) && move.ours <= 65),
      "<=optimum+4 (" + ofOptimum(move) + "), <=65 (ncurses " + std::to_string(move.theirs) + ")");
  benchLine(
      "terminal.help_turn", help.ours, "bytes", verdict(near(help) && help.ours <= 300),
      "<=optimum+4 (" + ofOptimum(help) + "), <=300 (ncurses " + std::to_string(help.theirs) + ")");
  benchLine("terminal.help_turn_2", help_2.ours, "bytes", verdict(near(help_2)),
            "<=optimum+4 (" + ofOptimum(help_2) + ")");
  benchLine("terminal.nothing_changed", idle.ours, "bytes", verdict(idle.ours == 0 && no_write),
            "0 and no write");
  double render_ms = firstScreenMs(screens.first);
  std::printf("  the renderer's time for the first screen: %.3f ms (median)   target < 1 ms\n",
              render_ms);
  benchLine("terminal.renderer_first_screen", render_ms, "ms", render_ms < 1.0, "<1");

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
