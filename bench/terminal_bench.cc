// Bytes the terminal renderer sends for screens like the door's editor, side by side with
// what ncurses sends for the same screens; a frame with nothing changed; and the processor
// time and wake-ups of an idle key wait on a pseudo-terminal.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#define NCURSES_WIDECHAR 1
#include <ncursesw/ncurses.h>

#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/cp437.h"
#include "platform/key_wait.h"
#include "platform/posix/posix_keyboard.h"
#include "platform/posix/terminal.h"
#include "platform/renderer.h"
#include "platform/sim/rendering_display.h"
#include "platform/vterm_view.h"

namespace {

using platform::Console;
using platform::Encoding;
using platform::Screen;

// A screen like the door's editor for a first-time caller: the status line, the framed box
// with the block-letter logo, the heading, eleven labels with color names and samples, the
// blue bottom line, the cursor on row 23.
struct Editor {
  Screen screen;
  Console console{screen};
  int colors[11] = {3, 15, 1, 14, 11, 10, 13, 12, 4, 9, 6};
  int defaults[3] = {7, 15, 1};
  int current = 0;

  static constexpr const char* kNames[16] = {
      " Black      ", " Blue       ", " Green      ", " Cyan       ",
      " Red        ", " Magenta    ", " Brown      ", " Lt Gray    ",
      " Dk Gray    ", " Lt Blue    ", " Lt Green   ", " Lt Cyan    ",
      " Lt Red     ", " Lt Magenta ", " Yellow     ", " White      "};
  static constexpr const char* kLabels[11] = {
      " Normal Text Color .............", " Inverse Text Color ............",
      " Inverse Background Color ......", " Command Color .................",
      " Subboard Highlight Color ......", " Heading Color .................",
      " Input/Chat Mode Color .........", " Special Messages Color ........",
      " Error Messages Color ..........", " Alternate Color ...............",
      " Prompt Color .................."};
  // The logo: H U E W A (bar) R D, glyphs 'F' full block, 'L' lower half, 'U' upper half.
  static constexpr const char* kLogo[4] = {
      "FF   FF FF   FF FFUUUU FF   FF LFUUUFL       FFUUUFL FFUUUFL",
      "FFLLLFF FF   FF FFLLL  FF L FF FFLLLFF LLLLL FFLLLFU FF   FF",
      "FFUUUFF FF   FF FFUUU  FFU UFF FFUUUFF UUUUU FFUUFL  FF   FF",
      "UU   UU  UUUUU  UUUUUU U     U UU   UU       UU   UU UUUUUU "};

  void statusLine() {
    uint8_t attr = console.textAttr();
    int x = console.whereX(), y = console.whereY();
    console.window(1, 1, 80, 25);
    console.gotoXY(1, 25);
    console.textColor(15);
    console.textBackground(1);
    console.printf(" User: %-20s      Access: %3d/%3d  Time:%4d/%4d Node %-2d %5.5s ", "SYSOP", 255,
                   255, 0, 1440, 0, "Color");
    console.setTextAttr(attr);
    console.window(1, 1, 80, 24);
    console.gotoXY(x, y);
  }

  void put(const std::string& text, int color) {
    console.textColor(color);
    console.write(text);
  }

  void logoRow(int r) {
    static constexpr int kLetterColors[7] = {4, 12, 14, 10, 11, 1, 5};
    static constexpr int kStarts[7] = {10, 18, 26, 33, 41, 55, 63};
    std::string row = kLogo[r];
    for (int col = 10; col <= 72; ++col) {
      for (int i = 0; i < 7; ++i)
        if (kStarts[i] == col) console.textColor(kLetterColors[i]);
      if (col == 49) console.textColor(9);
      char g = col - 10 < static_cast<int>(row.size()) ? row[col - 10] : ' ';
      console.putChar(g == 'F' ? 219 : g == 'L' ? 220 : g == 'U' ? 223 : ' ');
    }
  }

  void nameOf(int item, bool selected) {
    console.gotoXY(38, 9 + item);
    console.textColor(selected ? defaults[1] : defaults[0]);
    console.textBackground(selected ? defaults[2] : 0);
    console.write(kNames[colors[item] & 15]);
  }

  void sample(int item) {
    if (item == 1 || item == 2) {
      console.textColor(colors[1]);
      console.textBackground(colors[2]);
      console.gotoXY(58, 10);
      console.write(" Sample ");
      console.gotoXY(58, 11);
      console.write(" Sample ");
      return;
    }
    console.textColor(colors[item]);
    console.textBackground(0);
    console.gotoXY(58, 9 + item);
    console.write(" Sample ");
  }

  void paintFull() {
    console.textBackground(0);
    console.clrScr();
    console.gotoXY(1, 1);
    std::string line(68, '\xC4');
    put("   \xDA" + line + "\xBF\n\r", 15);
    for (int r = 0; r < 4; ++r) {
      put("   \xB3", 15);
      console.write("     ");
      logoRow(r);
      put("\xB3\n\r", 15);
    }
    put("   \xC0" + line + "\xD9\n\r", 15);
    put("   ", 15);
    put("The Sample BBS", 10);
    put(" ", 15);
    put("Screen Colors Setup\n\r", 11);
    console.write("\n\r");
    for (int i = 0; i < 11; ++i) {
      char number[8];
      std::snprintf(number, sizeof number, "%4d.", i + 1);
      put(number, 5);
      put(std::string(kLabels[i]) + "\n\r", 11);
    }
    console.write("\n\r");
    for (int i = 0; i < 11; ++i) {
      nameOf(i, i == current);
      sample(i);
    }
    console.textBackground(1);
    console.textColor(15);
    console.write(
        "\n\n\n\r   Press ESC when done    Press F1/^J for Help    Press ^R to Redraw Screen  ");
    console.textBackground(0);
    console.write("\n\r");
  }

  void helpPage1() {
    static constexpr const char* kText[4] = {
        "Left/Backspace - Previous Color     ^R  - Redraw Screen           ",
        "Right/Spacebar - Next Color       F2/^U - Reset to SL Colors      ",
        "     Up        - Cursor Up                                        ",
        " Down/Return   - Cursor Down      F1/^J - More Help               "};
    console.textColor(11);
    console.textBackground(0);
    for (int r = 0; r < 4; ++r) {
      console.gotoXY(6, r + 2);
      console.write(kText[r]);
    }
  }

  // Before each key the door draws the status line twice.
  void beforeKey() {
    statusLine();
    statusLine();
  }

  void start() {
    statusLine();
    paintFull();
    beforeKey();
  }
  void colorStep() {
    colors[current] = (colors[current] + 1) & 15;
    nameOf(current, true);
    sample(current);
    beforeKey();
  }
  void itemMove() {
    nameOf(current, false);
    current = (current + 1) % 11;
    nameOf(current, true);
    beforeKey();
  }
  void helpTurn() {
    helpPage1();
    beforeKey();
  }
};

// The screen drawn through ncurses (xterm terminfo), which sends what changed since its last
// refresh. Counts the bytes of each refresh.
class Ncurses {
 public:
  Ncurses() {
    ::setenv("TERM", "xterm", 1);
    ::setenv("LINES", "25", 1);
    ::setenv("COLUMNS", "80", 1);
    out_ = std::tmpfile();
    in_ = std::fopen("/dev/null", "r");
    screen_ = newterm("xterm", out_, in_);
    start_color();
    for (int bg = 0; bg < 8; ++bg)
      for (int fg = 0; fg < 8; ++fg)
        if (bg * 8 + fg > 0) init_pair(static_cast<short>(bg * 8 + fg), kCurses[fg], kCurses[bg]);
    size_ = fileSize();
  }
  ~Ncurses() {
    endwin();
    delscreen(screen_);
    std::fclose(out_);
    std::fclose(in_);
  }

  // Draws every written cell of the model and refreshes; returns the bytes sent.
  long draw(const Console& console) {
    const Screen& s = console.screen();
    for (int r = 1; r <= 25; ++r) {
      int previous = 0x07;
      for (int c = 1; c <= 80; ++c) {
        const platform::Cell& cell = s.at(c, r);
        if (!cell.written) continue;
        int attr = cell.attr;
        // A blank shows only its background: ncurses may draw it in the pen of the cell
        // before it, which spares it attribute changes.
        if (cell.ch == ' ') attr = (previous & 0x8F) | (attr & 0x70);
        previous = attr;
        int pair = ((attr >> 4) & 7) * 8 + (attr & 7);
        attr_t a = COLOR_PAIR(pair);
        if (attr & 0x08) a |= A_BOLD;
        if (attr & 0x80) a |= A_BLINK;
        wchar_t text[2] = {static_cast<wchar_t>(platform::cp437ToUnicode(cell.ch)), 0};
        cchar_t cc;
        setcchar(&cc, text, a, static_cast<short>(pair), nullptr);
        mvadd_wch(r - 1, c - 1, &cc);
      }
    }
    move(console.cursorRow() - 1, console.cursorColumn() - 1);
    refresh();
    long now = fileSize();
    if (const char* dump = std::getenv("HUE_BENCH_DUMP")) {
      std::string all(static_cast<size_t>(now), '\0');
      if (::pread(fileno(out_), all.data(), all.size(), 0) > 0) {
        std::ofstream(dump, std::ios::app) << all.substr(static_cast<size_t>(size_)) << "\n=====\n";
      }
    }
    long sent = now - size_;
    size_ = now;
    return sent;
  }

 private:
  static constexpr short kCurses[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                       COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};
  long fileSize() {
    std::fflush(out_);
    struct stat st;
    ::fstat(fileno(out_), &st);
    return static_cast<long>(st.st_size);
  }
  FILE* out_;
  FILE* in_;
  SCREEN* screen_;
  long size_ = 0;
};

// One figure for the summary table: "BENCH name value unit verdict target".
void benchLine(const char* name, double value, const char* unit, const char* verdict,
               const std::string& target) {
  std::printf("BENCH %s %.6g %s %s %s\n", name, value, unit, verdict, target.c_str());
}

void row(const char* what, long ours, long theirs, const char* target) {
  std::printf("  %-40s %6ld %8ld   %s\n", what, ours, theirs, target);
}

void screenFigures() {
  std::setlocale(LC_ALL, "C.UTF-8");
  Editor editor;
  platform::sim::RenderingDisplay display(editor.console, {Encoding::kUtf8, 25, true});
  Ncurses curses;
  // Our bytes are also read back through libvterm: the figures count a correct screen.
  platform::testing::VtermView vt;
  int mismatches = 0;
  auto step = [&](const std::function<void()>& action, long& ours, long& theirs) {
    action();
    size_t before = display.output().size();
    display.flush();
    ours = static_cast<long>(display.output().size() - before);
    auto cells = vt.snapshot();
    vt.feed(display.output().substr(before));
    if (!vt.diff(editor.screen, Encoding::kUtf8, cells).empty()) ++mismatches;
    theirs = curses.draw(editor.console);
  };
  long first, first_nc, color, color_nc, move, move_nc, help, help_nc, idle, idle_nc;
  step([&] { editor.start(); }, first, first_nc);
  step([&] { editor.colorStep(); }, color, color_nc);
  step([&] { editor.itemMove(); }, move, move_nc);
  step([&] { editor.helpTurn(); }, help, help_nc);
  int writes_before = display.writes();
  step([&] { editor.beforeKey(); }, idle, idle_nc);
  bool no_write = display.writes() == writes_before;

  std::printf("Terminal bytes, UTF-8, 80x25 (ours vs ncurses 6.4 with TERM=xterm):\n");
  std::printf("  %-40s %6s %8s   %s\n", "update", "ours", "ncurses", "target");
  row("first full screen", first, first_nc, "<= 3700 and <= ncurses");
  row("color step", color, color_nc, "<= 40");
  row("item move", move, move_nc, "<= 65");
  row("help-page turn", help, help_nc, "<= 300");
  row("nothing changed (status line redrawn)", idle, idle_nc, "0, no write");
  std::printf("  nothing changed made a write: %s\n", no_write ? "no" : "YES");
  std::printf("  our screens read back through libvterm: %s\n",
              mismatches == 0 ? "all as the model" : "MISMATCH");
  auto verdict = [](bool met) { return met ? "met" : "MISSED"; };
  benchLine("terminal.first_screen", first, "bytes", verdict(first <= 3700 && first <= first_nc),
            "<=3700 and <=ncurses(" + std::to_string(first_nc) + ")");
  benchLine("terminal.color_step", color, "bytes", verdict(color <= 40),
            "<=40 (ncurses " + std::to_string(color_nc) + ")");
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
  console.window(1, 1, 80, 24);
  console.textColor(11);
  console.clrScr();
  for (int r = 1; r <= 24; ++r) {
    console.gotoXY(1, r);
    console.write("Some text to fill the row with, more or less like a menu screen");
  }
  console.gotoXY(1, 24);
  plain.flush();
  curses.draw(console);  // ncurses' own idea of the screen is replaced by this one
  console.gotoXY(30, 12);
  console.textColor(14);
  console.write("twenty cells changed");
  size_t before = plain.output().size();
  plain.flush();
  long twenty = static_cast<long>(plain.output().size() - before);
  long twenty_nc = curses.draw(console);
  // Minimal: ESC[12;30H (8), ESC[1;33m (7), 20 characters.
  long minimal = 8 + 7 + 20;
  char target[64];
  std::snprintf(target, sizeof target, "<= %ld (1.25 x minimal %ld)", minimal * 5 / 4, minimal);
  row("20 cells, one row, one color change", twenty, twenty_nc, target);

  // Code page 437 raw for comparison (no ncurses figure).
  Editor raw_editor;
  platform::sim::RenderingDisplay raw(raw_editor.console, {Encoding::kCp437, 25, true});
  raw_editor.start();
  raw.flush();
  std::printf("  %-40s %6zu\n", "first full screen, code page 437 raw", raw.output().size());
}

// The child of the idle measurement: a key wait on the pseudo-terminal for idle_ms, then the
// parent is told and key round trips are answered until 'q'.
[[noreturn]] void idleChild(int slave, int done_fd, int idle_ms) {
  Screen screen;
  Console console(screen);
  platform::posix::Terminal terminal(console, slave, slave);
  platform::posix::PosixKeyboard keyboard(terminal);
  console.clrScr();
  console.write("waiting");
  auto start = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(idle_ms)) {
    if (platform::awaitKey(keyboard, terminal) == platform::InputStatus::kReady) keyboard.readKey();
  }
  char done = 'd';
  if (::write(done_fd, &done, 1) != 1) ::_exit(2);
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
  ::_exit(0);
}

long procField(pid_t pid, const char* file, const char* key) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/" + file);
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::string(key).size());
  return -1;
}

void idleFigures() {
  const int kIdleMs = 10'000;
  int master, slave;
  struct winsize size {};
  size.ws_row = 25;
  size.ws_col = 80;
  if (::openpty(&master, &slave, nullptr, nullptr, &size) != 0) {
    std::printf("idle key wait: no pseudo-terminal\n");
    return;
  }
  int done[2];
  if (::pipe(done) != 0) return;
  pid_t child = ::fork();
  if (child == 0) {
    ::close(master);
    ::close(done[0]);
    idleChild(slave, done[1], kIdleMs);
  }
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
  std::ifstream stat_file("/proc/" + std::to_string(child) + "/stat");
  std::string stat_line;
  std::getline(stat_file, stat_line);
  std::istringstream fields(stat_line.substr(stat_line.rfind(')') + 2));
  std::vector<std::string> f;
  for (std::string x; fields >> x;) f.push_back(x);
  long ticks = std::atol(f[11].c_str()) + std::atol(f[12].c_str());  // utime + stime
  double cpu_percent = 100.0 * static_cast<double>(ticks) /
                       static_cast<double>(sysconf(_SC_CLK_TCK)) / (kIdleMs / 1000.0);
  // The scheduler's own count in nanoseconds, finer than the clock ticks of stat.
  double schedstat_percent = -1;
  {
    std::ifstream sched("/proc/" + std::to_string(child) + "/schedstat");
    double run_ns = -1;
    if (sched >> run_ns) schedstat_percent = 100.0 * run_ns / 1e9 / (kIdleMs / 1000.0);
  }
  long switches = procField(child, "status", "voluntary_ctxt_switches:");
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
  int status;
  ::waitpid(child, &status, 0);
  ::close(master);
  ::close(slave);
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

// Processor time of the renderer itself.
void BM_FirstScreen(benchmark::State& state) {
  for (auto _ : state) {
    Editor editor;
    platform::ConsoleRenderer renderer(editor.console, {Encoding::kUtf8, 25, true});
    editor.start();
    benchmark::DoNotOptimize(renderer.update());
  }
}
BENCHMARK(BM_FirstScreen);

void BM_ColorStep(benchmark::State& state) {
  Editor editor;
  platform::ConsoleRenderer renderer(editor.console, {Encoding::kUtf8, 25, true});
  editor.start();
  renderer.update();
  for (auto _ : state) {
    editor.colorStep();
    benchmark::DoNotOptimize(renderer.update());
  }
}
BENCHMARK(BM_ColorStep);

void BM_NothingChanged(benchmark::State& state) {
  Editor editor;
  platform::ConsoleRenderer renderer(editor.console, {Encoding::kUtf8, 25, true});
  editor.start();
  renderer.update();
  for (auto _ : state) {
    editor.beforeKey();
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
