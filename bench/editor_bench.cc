// Bytes the door sends to a UTF-8 terminal for the editor's first screen and for one color
// step, one item move and the help-page turns, beside the optimum of each update (optimum.h)
// and what ncurses 6 (xterm terminfo) sends for the very same screens; the time from ESC to the
// start of the command interpreter; and ESC to HUEPUSH done against the hand-off line's own
// pipeline into /bin/true.

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_figures.h"
#include "door/door.h"
#include "door/door_state.h"
#include "door/editor_keys.h"
#include "door/editor_screen.h"
#include "door/status_clock.h"
#include "ncurses_screen.h"
#include "optimum.h"
#include "platform/posix/posix_machine.h"
#include "platform/sim/rendering_display.h"
#include "platform/sim/sim_platform.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace {

using hue_bench::benchLine;
using hue_bench::kPipelineFloor;
using hue_bench::kRoadTarget;

// The sample configuration's default colors; a first-time caller starts with them.
constexpr std::array<int16_t, 11> kDefaults = {7, 15, 1, 11, 14, 10, 12, 13, 12, 3, 14};
// The bytes of one color step: at most for every item, and at most at the median of the eleven.
constexpr size_t kStepTarget = 130, kStepMedianTarget = 75;

// The simulated machine with a display that renders through the terminal renderer, the door's
// rows sent first.
struct Machine {
  Machine() { display.sendFirst(door::kMenuRows); }
  platform::sim::SimPlatform sim;
  platform::sim::RenderingDisplay display{sim.console};
  platform::Platform platform{sim.console, display,     sim.keyboard,    sim.clock,
                              sim.files,   sim.machine, sim.multitasker, sim.end};
  platform::Screen& screen = sim.screen;
  platform::Console& console = sim.console;
  platform::sim::SimClock& clock = sim.clock;
  platform::sim::SimMachine& machine = sim.machine;
};

void setUp(door::DoorState& s) {
  s.config.titleText = "Example BBS";
  s.config.defaultColors = kDefaults;
  for (int i = 0; i < 11; ++i) s.record.colors[i] = static_cast<int8_t>(kDefaults[i]);
  s.caller.userName = "FIRST TIME CALLER";
  s.paths.importCommandPath = "/bbs/doors/hueward/HUEPUSH";
}

// One screen as the terminal should show it after an update, and what it showed before.
struct Frame {
  const char* name;
  platform::Screen screen;
  int cursor_col, cursor_row;
  size_t door_bytes;
  size_t target;
  platform::TerminalView before;
};

// The shortest update of a frame (bench/optimum.h), -1 when none is found.
long optimumOf(const Frame& f) {
  hue_bench::UpdateQuestion q{
      &f.screen, f.before, f.cursor_col, f.cursor_row, platform::Encoding::kUtf8, door::kMenuRows};
  return hue_bench::shortestUpdate(q, static_cast<long>(f.door_bytes)).bytes;
}

// The door's own road: draw, run the clock step the loop runs before each key, bring the
// terminal up to date at the key wait.
std::vector<Frame> doorFrames() {
  Machine m;
  door::DoorState s(m.platform);
  setUp(s);
  std::vector<Frame> frames;
  auto update = [&](const char* name, size_t target) {
    door::clockStep(s);
    platform::TerminalView before = m.display.renderer().view();
    m.display.flush();
    frames.push_back(Frame{name, m.screen, m.console.cursorColumn(), m.console.cursorRow(),
                           m.display.flushBytes().back(), target, before});
  };
  door::drawStatusLine(s);
  s.lastTick = m.clock.elapsedSeconds();
  door::paintEditor(s, door::PaintFull);
  update("first screen", 2907);  // 2,667 before the preview, and at most 240 more for it
  door::handleKey(s, ' ', 0);
  update("color step (Space)", kStepTarget);
  door::handleKey(s, 0, 80);
  update("item move (Down)", 65);
  door::handleKey(s, 0, 59);
  update("help-page turn (F1)", 300);
  door::handleKey(s, 0, 59);
  update("help-page turn 2 (F1)", 300);
  door::handleKey(s, 0, 59);
  update("help-page turn back (F1)", 800);
  update("no change", 0);
  return frames;
}

// One color step (Space) of each of the eleven items, each from the first screen with the item
// selected (the move not counted): the bytes of the item's name, its sample and its words of
// the preview. Every step within the most, the median within the median's target.
bool itemStepFigures() {
  std::printf("editor: one color step of each item (Space from the first screen)\n");
  std::vector<double> steps;
  long above = 0;  // the most any step is above its optimum
  for (int item = 0; item < 11; ++item) {
    Machine m;
    door::DoorState s(m.platform);
    setUp(s);
    door::drawStatusLine(s);
    s.lastTick = m.clock.elapsedSeconds();
    door::paintEditor(s, door::PaintFull);
    for (int i = 0; i < item; ++i) door::handleKey(s, 13, 0);
    door::clockStep(s);
    m.display.flush();
    door::handleKey(s, ' ', 0);
    door::clockStep(s);
    Frame f{"step", {}, m.console.cursorColumn(),   m.console.cursorRow(),
            0,      0,  m.display.renderer().view()};
    m.display.flush();
    f.screen = m.screen;
    f.door_bytes = m.display.flushBytes().back();
    steps.push_back(static_cast<double>(f.door_bytes));
    long optimum = optimumOf(f);
    above = std::max(above, optimum < 0 ? 999 : static_cast<long>(f.door_bytes) - optimum);
    std::printf("  item %2d %4.0f bytes, optimum %ld\n", item + 1, steps.back(), optimum);
  }
  double most = *std::max_element(steps.begin(), steps.end());
  double median = hue_bench::median(steps);
  bool met = most <= kStepTarget && median <= kStepMedianTarget;
  std::printf("  most %.0f bytes (target <= %zu), median %.0f bytes (target <= %zu)\n", most,
              kStepTarget, median, kStepMedianTarget);
  benchLine("editor.item_color_step_most", most, "bytes", most <= kStepTarget,
            "<=" + std::to_string(kStepTarget) + " for every item");
  benchLine("editor.item_color_step_median", median, "bytes", median <= kStepMedianTarget,
            "<=" + std::to_string(kStepMedianTarget) + " (the median of the eleven)");
  benchLine("editor.item_color_step_above_optimum", static_cast<double>(above), "bytes", above <= 4,
            "<=4 for every item");
  return met && above <= 4;
}

// The same screens through ncurses: the bytes of each refresh.
std::vector<size_t> ncursesBytes(const std::vector<Frame>& frames) {
  std::setlocale(LC_ALL, "C.UTF-8");
  hue_bench::NcursesScreen curses;
  std::vector<size_t> bytes;
  for (const Frame& f : frames) {
    bytes.push_back(static_cast<size_t>(curses.draw(f.screen, f.cursor_col, f.cursor_row)));
  }
  return bytes;
}

// ESC to the interpreter's start: the key handled and the line built, with and without the
// terminal update that comes before the interpreter (here one changed name to send).
void escapeTiming(bool with_update) {
  constexpr int kRuns = 20000;
  std::vector<double> us;
  us.reserve(kRuns);
  Machine m;
  door::DoorState s(m.platform);
  setUp(s);
  door::drawStatusLine(s);
  door::paintEditor(s, door::PaintFull);
  m.display.flush();
  std::chrono::steady_clock::time_point start, started;
  if (with_update) m.machine.before_command = [&] { m.display.flush(); };
  m.machine.on_command = [&](std::string_view) { started = std::chrono::steady_clock::now(); };
  for (int i = 0; i < kRuns; ++i) {
    s.record.colors[0] = static_cast<int8_t>(i & 15);
    door::drawItemSelected(s, 0);
    if (!with_update) m.display.flush();
    m.display.takeOutput();
    s.doorDone.reset();
    m.machine.commands.clear();
    start = std::chrono::steady_clock::now();
    door::handleKey(s, 27, 0);
    us.push_back(std::chrono::duration<double, std::micro>(started - start).count());
  }
  std::sort(us.begin(), us.end());
  std::printf("  ESC to interpreter start, %s (in-process, %d runs): median %.2f us, p99 %.2f us\n",
              with_update ? "terminal update included" : "key and line only", kRuns,
              us[us.size() / 2], us[us.size() * 99 / 100]);
  benchLine(with_update ? "editor.esc_to_interpreter_with_update" : "editor.esc_to_interpreter",
            us[us.size() / 2], "us", "-", "in-process, no target");
}

// The whole road with the real programs: ESC, the line through /bin/sh, HUEPUSH writing the
// colors into a host made by hue-mkhost; against the pipeline floor, measured in turn with it,
// and /bin/sh -c true beside it for what the shell alone costs.
void roadTiming(const std::filesystem::path& bin) {
  namespace fs = std::filesystem;
  if (!fs::exists(bin / "HUEPUSH") || !fs::exists(bin / "hue-mkhost")) {
    std::printf("  ESC to HUEPUSH done: not measured (HUEPUSH or hue-mkhost not built here)\n");
    return;
  }
  hue_test_support::TempDir root("hue-editor-bench");
  fs::path door_dir = root / "door", host = root / "bbs";
  ::setenv("HUE_BIN", bin.c_str(), 1);
  try {
    hue_test_support::makeDoorDir(door_dir.string(), {"HUEPUSH"});
    hue_test_support::makeHost(host.string());
  } catch (const std::exception& e) {
    std::printf("  ESC to HUEPUSH done: not measured (%s)\n", e.what());
    return;
  }
  setenv("SLBBS", host.c_str(), 1);
  unsetenv("COMSPEC");
  Machine m;
  platform::posix::PosixMachine posix("editor_bench");
  platform::Platform p{m.sim.console, m.display, m.sim.keyboard,    m.sim.clock,
                       m.sim.files,   posix,     m.sim.multitasker, m.sim.end};
  door::DoorState s(p);
  setUp(s);
  s.paths.importCommandPath = (door_dir / "HUEPUSH").string();
  constexpr int kRuns = 40;
  std::vector<double> road, shell, floor;
  auto us = [](auto from, auto to) {
    return std::chrono::duration<double, std::micro>(to - from).count();
  };
  for (int i = 0; i < kRuns; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    door::handleKey(s, 27, 0);
    auto t1 = std::chrono::steady_clock::now();
    posix.runCommand(kPipelineFloor);
    auto t2 = std::chrono::steady_clock::now();
    posix.runCommand("true");
    auto t3 = std::chrono::steady_clock::now();
    road.push_back(us(t0, t1));
    floor.push_back(us(t1, t2));
    shell.push_back(us(t2, t3));
  }
  double r = hue_bench::median(road), f = hue_bench::median(floor), sh = hue_bench::median(shell);
  double ratio = r / f;
  bool met = ratio <= kRoadTarget;
  std::printf(
      "  ESC to HUEPUSH done (%d runs): median %.0f us; the pipeline floor (%s) %.0f us; ratio "
      "%.2f (target <= %.2f: %s)\n",
      kRuns, r, kPipelineFloor, f, ratio, kRoadTarget, met ? "met" : "MISSED");
  std::printf("    /bin/sh -c true: %.0f us (the pipeline floor is %.2fx it)\n", sh, f / sh);
  char target[96];
  std::snprintf(target, sizeof target, "<=%.1fx the pipeline floor (%.2fx)", kRoadTarget, ratio);
  benchLine("editor.road_pipeline_floor", f, "us", "-",
            std::string("floor: sh -c '") + kPipelineFloor + "'");
  benchLine("editor.road_sh_c_true", sh, "us", "-", "the shell alone, for comparison; no target");
  benchLine("editor.esc_to_huepush_done", r, "us", met, target);
}

}  // namespace

int main(int, char** argv) {
  std::vector<Frame> frames = doorFrames();
  std::vector<size_t> curses = ncursesBytes(frames);
  std::printf("editor: bytes sent to a UTF-8 terminal (80x25), the menu rows first\n");
  std::printf("  %-26s %8s %8s %8s %8s  %s\n", "update", "door", "optimum", "ncurses", "target",
              "");
  bool all_met = true;
  for (size_t i = 0; i < frames.size(); ++i) {
    const Frame& f = frames[i];
    // The first screen within 1.02 times its optimum, every other update within 4 bytes of it.
    long optimum = f.door_bytes == 0 ? 0 : optimumOf(f);
    auto bytes = static_cast<long>(f.door_bytes);
    bool near = i == 0 ? optimum > 0 && static_cast<double>(bytes) <= 1.02 * optimum
                       : optimum >= 0 && bytes <= optimum + 4;
    bool met = f.door_bytes <= f.target && near;
    all_met = all_met && met;
    std::printf("  %-26s %8zu %8ld %8s %8zu  %s\n", f.name, f.door_bytes, optimum,
                i < curses.size() ? std::to_string(curses[i]).c_str() : "n/a", f.target,
                met ? "met" : "MISSED");
    std::string name = std::string("editor.") + f.name;
    for (char& c : name) c = c == ' ' ? '_' : c;
    char ratio[96];
    std::snprintf(ratio, sizeof ratio, "%s (optimum %ld, ratio %.3f)",
                  i == 0 ? "<=1.02x optimum" : "<=optimum+4", optimum,
                  optimum > 0 ? static_cast<double>(bytes) / optimum : 0.0);
    benchLine(name.c_str(), static_cast<double>(f.door_bytes), "bytes", met ? "met" : "MISSED",
              std::string(ratio) + ", <=" + std::to_string(f.target) +
                  (i < curses.size() ? " (ncurses " + std::to_string(curses[i]) + ")" : ""));
  }
  all_met = itemStepFigures() && all_met;
  escapeTiming(false);
  escapeTiming(true);
  roadTiming(std::filesystem::absolute(argv[0]).parent_path());
  return all_met ? 0 : 1;
}
