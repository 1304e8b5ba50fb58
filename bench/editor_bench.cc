// Bytes the door sends to a UTF-8 terminal for the editor's first screen and for one color
// step, one item move and one help-page turn, beside what ncurses 6 (xterm terminfo) sends for
// the very same screens; and the time from ESC to the start of the command interpreter.

#define NCURSES_WIDECHAR 1
#include <ncursesw/ncurses.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "door/door_state.h"
#include "door/editor_keys.h"
#include "door/editor_screen.h"
#include "door/status_clock.h"
#include "platform/cp437.h"
#include "platform/posix/posix_machine.h"
#include "platform/sim/rendering_display.h"
#include "platform/sim/sim_clock.h"
#include "platform/sim/sim_files.h"
#include "platform/sim/sim_keyboard.h"
#include "platform/sim/sim_machine.h"
#include "platform/sim/sim_multitasker.h"

namespace {

// One figure for the summary table: "BENCH name value unit verdict target".
void benchLine(const char* name, double value, const char* unit, const char* verdict,
               const std::string& target) {
  std::printf("BENCH %s %.6g %s %s %s\n", name, value, unit, verdict, target.c_str());
}

// The sample configuration's default colors; a first-time caller starts with them.
constexpr std::array<int16_t, 11> kDefaults = {7, 15, 1, 11, 14, 10, 12, 13, 12, 3, 14};

struct Machine {
  platform::Screen screen;
  platform::Console console{screen};
  platform::sim::RenderingDisplay display{console};
  platform::sim::SimClock clock;
  platform::sim::SimKeyboard keyboard{clock};
  platform::sim::SimFiles files;
  platform::sim::SimMachine machine;
  platform::sim::SimMultitasker multitasker;
  platform::ProgramEnd end;
  platform::Platform platform{console, display, keyboard, clock, files, machine, multitasker, end};
};

void setUp(door::DoorState& s) {
  s.config.titleText = "Example BBS";
  s.config.defaultColors = kDefaults;
  for (int i = 0; i < 11; ++i) s.record.colors[i] = static_cast<int8_t>(kDefaults[i]);
  s.caller.userName = "FIRST TIME CALLER";
  s.paths.importCommandPath = "/bbs/doors/hueward/HUEPUSH";
}

// One screen as the terminal should show it after an update.
struct Frame {
  const char* name;
  platform::Screen screen;
  int cursor_col, cursor_row;
  size_t door_bytes;
  size_t target;
};

// The door's own road: draw, run the clock step the loop runs before each key, bring the
// terminal up to date at the key wait.
std::vector<Frame> doorFrames() {
  Machine m;
  door::DoorState s(m.platform);
  setUp(s);
  std::vector<Frame> frames;
  auto update = [&](const char* name, size_t target) {
    door::clockStep(s);
    m.display.flush();
    frames.push_back(Frame{name, m.screen, m.console.cursorColumn(), m.console.cursorRow(),
                           m.display.flushBytes().back(), target});
  };
  door::drawStatusLine(s);
  s.lastTick = m.clock.calendarSeconds();
  door::paintEditor(s, door::PaintFull);
  update("first screen", 3700);
  door::handleKey(s, ' ', 0);
  update("color step (Space)", 40);
  door::handleKey(s, 0, 80);
  update("item move (Down)", 65);
  door::handleKey(s, 0, 59);
  update("help-page turn (F1)", 300);
  update("no change", 0);
  return frames;
}

// The same screens through ncurses: every written cell as a wide character in its colors,
// the cursor where the model has it; the bytes of each refresh.
std::vector<size_t> ncursesBytes(const std::vector<Frame>& frames) {
  std::setlocale(LC_ALL, "C.UTF-8");
  std::FILE* out = std::tmpfile();
  std::FILE* in = std::fopen("/dev/null", "r");
  SCREEN* screen = newterm("xterm", out, in);
  std::vector<size_t> bytes;
  if (!screen) return bytes;
  set_term(screen);
  resizeterm(platform::Screen::kRows, platform::Screen::kColumns);
  start_color();
  static const short kCurses[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                   COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};
  // Pair 0 is white on black, so pair = 8 * background + (7 - foreground).
  for (int bg = 0; bg < 8; ++bg)
    for (int fg = 0; fg < 8; ++fg)
      if (bg * 8 + (7 - fg) > 0)
        init_pair(static_cast<short>(bg * 8 + 7 - fg), kCurses[fg], kCurses[bg]);
  auto size = [&] {
    std::fflush(out);
    std::fseek(out, 0, SEEK_END);
    return static_cast<size_t>(std::ftell(out));
  };
  size_t before = size();
  for (const Frame& f : frames) {
    for (int row = 1; row <= platform::Screen::kRows; ++row) {
      for (int col = 1; col <= platform::Screen::kColumns; ++col) {
        const platform::Cell& c = f.screen.at(col, row);
        if (!c.written) continue;
        int fg = c.attr & 0x0F, bg = (c.attr >> 4) & 7;
        attr_t a = (fg > 7 ? A_BOLD : 0) | ((c.attr & 0x80) ? A_BLINK : 0);
        wchar_t wch[2] = {static_cast<wchar_t>(platform::cp437ToUnicode(c.ch)), 0};
        cchar_t cc;
        setcchar(&cc, wch, a, static_cast<short>(bg * 8 + 7 - (fg & 7)), nullptr);
        mvadd_wch(row - 1, col - 1, &cc);
      }
    }
    move(f.cursor_row - 1, f.cursor_col - 1);
    refresh();
    size_t now = size();
    bytes.push_back(now - before);
    before = now;
  }
  endwin();
  delscreen(screen);
  std::fclose(out);
  std::fclose(in);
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
    s.doorDone = false;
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

double medianUs(std::vector<double> us) {
  std::sort(us.begin(), us.end());
  return us[us.size() / 2];
}

// The whole road with the real programs: ESC, the line through /bin/sh, HUEPUSH writing the
// colors into a host made by hue-mkhost; against the floor of starting /bin/sh -c true.
void roadTiming(const std::filesystem::path& bin) {
  namespace fs = std::filesystem;
  if (!fs::exists(bin / "HUEPUSH") || !fs::exists(bin / "hue-mkhost")) {
    std::printf("  ESC to HUEPUSH done: not measured (HUEPUSH or hue-mkhost not built here)\n");
    return;
  }
  fs::path root =
      fs::temp_directory_path() / ("hue-editor-bench-" + std::to_string(std::random_device{}()));
  fs::path door_dir = root / "door", host = root / "bbs";
  fs::create_directories(door_dir);
  fs::copy_file(bin / "HUEPUSH", door_dir / "HUEPUSH");
  std::string make_host = (bin / "hue-mkhost").string() + " " + host.string() + " >/dev/null";
  if (std::system(make_host.c_str()) != 0) {
    std::printf("  ESC to HUEPUSH done: not measured (hue-mkhost failed)\n");
    fs::remove_all(root);
    return;
  }
  setenv("SLBBS", host.c_str(), 1);
  unsetenv("COMSPEC");
  Machine m;
  platform::posix::PosixMachine posix("editor_bench");
  platform::Platform p{m.console, m.display, m.keyboard,    m.clock,
                       m.files,   posix,     m.multitasker, m.end};
  door::DoorState s(p);
  setUp(s);
  s.paths.importCommandPath = (door_dir / "HUEPUSH").string();
  constexpr int kRuns = 40;
  std::vector<double> road, floor, pipe;
  auto us = [](auto from, auto to) {
    return std::chrono::duration<double, std::micro>(to - from).count();
  };
  for (int i = 0; i < kRuns; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    door::handleKey(s, 27, 0);
    auto t1 = std::chrono::steady_clock::now();
    posix.runCommand("true");
    auto t2 = std::chrono::steady_clock::now();
    // The same form of line into a program that does nothing: what the pipe itself costs.
    posix.runCommand("echo 7 15 1 11 14 10 12 13 12 3 14 | cat >/dev/null");
    auto t3 = std::chrono::steady_clock::now();
    road.push_back(us(t0, t1));
    floor.push_back(us(t1, t2));
    pipe.push_back(us(t2, t3));
  }
  double r = medianUs(road), f = medianUs(floor), c = medianUs(pipe);
  std::printf(
      "  ESC to HUEPUSH done (%d runs): median %.0f us; /bin/sh -c true %.0f us; ratio %.2f "
      "(target <= 1.50: %s)\n",
      kRuns, r, f, r / f, r / f <= 1.5 ? "met" : "MISSED");
  std::printf("    the same line piped into cat instead of HUEPUSH: %.0f us (road / that: %.2f)\n",
              c, r / c);
  benchLine("editor.road_sh_c_true_floor", f, "us", "-", "floor");
  benchLine("editor.road_pipe_into_cat", c, "us", "-", "the same line into cat");
  benchLine("editor.esc_to_huepush_done", r, "us", r / f <= 1.5 ? "met" : "MISSED",
            "<=1.5x floor (" + std::to_string(r / f).substr(0, 4) + "x)");
  fs::remove_all(root);
}

}  // namespace

int main(int, char** argv) {
  std::vector<Frame> frames = doorFrames();
  std::vector<size_t> curses = ncursesBytes(frames);
  std::printf("editor: bytes sent to a UTF-8 terminal (80x25)\n");
  std::printf("  %-22s %8s %8s %8s  %s\n", "update", "door", "ncurses", "target", "");
  bool all_met = true;
  for (size_t i = 0; i < frames.size(); ++i) {
    const Frame& f = frames[i];
    bool met = f.door_bytes <= f.target;
    all_met = all_met && met;
    std::printf("  %-22s %8zu %8s %8zu  %s\n", f.name, f.door_bytes,
                i < curses.size() ? std::to_string(curses[i]).c_str() : "n/a", f.target,
                met ? "met" : "MISSED");
    std::string name = std::string("editor.") + f.name;
    for (char& c : name) c = c == ' ' ? '_' : c;
    benchLine(name.c_str(), static_cast<double>(f.door_bytes), "bytes", met ? "met" : "MISSED",
              "<=" + std::to_string(f.target) +
                  (i < curses.size() ? " (ncurses " + std::to_string(curses[i]) + ")" : ""));
  }
  escapeTiming(false);
  escapeTiming(true);
  roadTiming(std::filesystem::absolute(argv[0]).parent_path());
  return all_met ? 0 : 1;
}
