#pragma once
// The yardstick of the renderer's bytes: the same screen model drawn through ncurses (xterm
// terminfo, UTF-8), which sends what changed since its last refresh. Needs the C.UTF-8 locale
// set before it is made. HUE_BENCH_DUMP names a file that gets the bytes of every refresh.

#define NCURSES_WIDECHAR 1
#include <ncursesw/ncurses.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/cp437.h"
#include "platform/screen.h"

namespace hue_bench {

class NcursesScreen {
 public:
  NcursesScreen() {
    out_ = std::tmpfile();
    in_ = std::fopen("/dev/null", "r");
    screen_ = newterm("xterm", out_, in_);
    set_term(screen_);
    resizeterm(platform::Screen::kRows, platform::Screen::kColumns);
    start_color();
    // Pair 0 is the terminal's own white on black, so pair = 8 * background + (7 - foreground).
    for (int bg = 0; bg < 8; ++bg)
      for (int fg = 0; fg < 8; ++fg)
        if (bg * 8 + (7 - fg) > 0)
          init_pair(static_cast<short>(bg * 8 + 7 - fg), kCurses[fg], kCurses[bg]);
    size_ = fileSize();
  }
  ~NcursesScreen() {
    endwin();
    delscreen(screen_);
    std::fclose(out_);
    std::fclose(in_);
  }
  NcursesScreen(const NcursesScreen&) = delete;
  NcursesScreen& operator=(const NcursesScreen&) = delete;

  // Draws every written cell of the model as a wide character in its colors, and the cursor;
  // refreshes; the bytes sent.
  long draw(const platform::Screen& s, int cursor_col, int cursor_row) {
    set_term(screen_);
    for (int r = 1; r <= platform::Screen::kRows; ++r) {
      for (int c = 1; c <= platform::Screen::kColumns; ++c) {
        const platform::Cell& cell = s.at(c, r);
        if (!cell.written) continue;
        int attr = cell.attr;
        int fg = attr & 0x0F, bg = (attr >> 4) & 7;
        attr_t a = (fg > 7 ? A_BOLD : 0) | ((attr & 0x80) ? A_BLINK : 0);
        wchar_t text[2] = {static_cast<wchar_t>(platform::cp437ToUnicode(cell.ch)), 0};
        cchar_t cc;
        setcchar(&cc, text, a, static_cast<short>(bg * 8 + 7 - (fg & 7)), nullptr);
        mvadd_wch(r - 1, c - 1, &cc);
      }
    }
    move(cursor_row - 1, cursor_col - 1);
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
  std::FILE* out_;
  std::FILE* in_;
  SCREEN* screen_;
  long size_ = 0;
};

}  // namespace hue_bench
