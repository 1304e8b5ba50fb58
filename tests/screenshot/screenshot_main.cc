// hue-screenshot: pictures of the editor as a caller sees it, made from the real program. The
// HUEWARD of BIN_DIR runs in a scratch door directory on an 80x25 pseudo-terminal (UTF-8), its
// bytes are read back through libvterm, and each screen's cells are written as SVG in the PC
// colors: OUT_DIR/editor.svg (the first screen), editor-keys.svg and editor-colors.svg (the
// help box after F1 and after F1 again). `make screenshot` writes them into docs/.
//
//   hue-screenshot BIN_DIR OUT_DIR

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/child_process.h"
#include "tests/pty_terminal.h"
#include "tests/screenshot/svg_screen.h"

namespace {

namespace fs = std::filesystem;
using hue_screenshot::ScreenCell;
using hue_test_support::PtyTerminal;

constexpr int kRows = 25;
constexpr int kCols = 80;

// ANSI color numbers to PC color numbers (ANSI 1 is red, the PC's 4, and so on).
int pcFromAnsi(int ansi) {
  static constexpr int kPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  return kPc[ansi & 7];
}

// A libvterm color as a PC color: the terminal's own colors count as light gray on black, the
// PC's plain colors; bold makes a foreground bright, as the door sends colors 8..15.
int pcColorOf(const VTermColor& color, bool foreground, bool bold) {
  int pc = foreground ? 7 : 0;
  bool is_default =
      foreground ? VTERM_COLOR_IS_DEFAULT_FG(&color) : VTERM_COLOR_IS_DEFAULT_BG(&color);
  if (!is_default && VTERM_COLOR_IS_INDEXED(&color)) {
    pc = pcFromAnsi(color.indexed.idx) + (color.indexed.idx >= 8 ? 8 : 0);
  }
  if (foreground && bold) pc |= 8;
  return pc;
}

std::vector<ScreenCell> cellsOf(const PtyTerminal& term) {
  std::vector<ScreenCell> cells;
  for (int r = 0; r < kRows; ++r) {
    for (int c = 0; c < kCols; ++c) {
      VTermScreenCell v = term.cell(r, c);
      ScreenCell cell;
      cell.ch = v.chars[0] == 0 ? U' ' : static_cast<char32_t>(v.chars[0]);
      cell.fg = pcColorOf(v.fg, true, v.attrs.bold != 0);
      cell.bg = pcColorOf(v.bg, false, false);
      cells.push_back(cell);
    }
  }
  return cells;
}

bool rowHas(const PtyTerminal& term, int row, const std::string& text) {
  return term.asciiRow(row - 1, '#').find(text) != std::string::npos;
}

bool save(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  return static_cast<bool>(out);
}

int fail(const std::string& message) {
  std::fprintf(stderr, "hue-screenshot: %s\n", message.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: hue-screenshot BIN_DIR OUT_DIR\n");
    return 2;
  }
  const fs::path bin = argv[1], out_dir = argv[2];
  hue_test_support::TempDir tmp;
  const std::string door = tmp / "door";
  std::error_code ec;
  fs::create_directories(door, ec);
  fs::copy_file(bin / "HUEWARD", door + "/HUEWARD", ec);
  if (ec) return fail("cannot copy " + (bin / "HUEWARD").string() + ": " + ec.message());
  // The demo BBS's configuration: its heading and the default colors.
  if (!save(door + "/HUEWARD.CFG",
            "The Demo BBS\nspare line\nreserved line\n"
            "7 15 1 11 14 10 12 13 12 3 14\n")) {
    return fail("cannot write " + door + "/HUEWARD.CFG");
  }
  hue_test_support::Spawn reset;
  reset.argv = {door + "/HUEWARD", "/X"};
  if (hue_test_support::run(reset).code != 0) return fail("HUEWARD /X failed in " + door);

  PtyTerminal term(kRows, kCols);
  PtyTerminal::Options o;
  o.program = door + "/HUEWARD";
  o.argv = {o.program, "/Udemo_caller", "/A50", "/F50", "/O1", "/T60", "/M60"};
  o.env = {{"LC_ALL", "C.UTF-8"}, {"TERM", "xterm"}, {"COMSPEC", "/bin/true"}};
  if (!term.start(o)) return fail("no pseudo-terminal");

  struct Shot {
    const char* file;
    const char* keys;  // sent before the picture is taken
    int row;           // the picture is taken once this row shows the text
    const char* text;
    const char* title;
  } shots[] = {
      {"editor.svg", "", 25, "User:", "HUEWARD: the editor as a caller first sees it"},
      {"editor-keys.svg", "\x1bOP", 5, "More Help", "HUEWARD: the help box after F1"},
      {"editor-colors.svg", "\x1bOP", 5, "Magenta, Lt Magenta",
       "HUEWARD: the help box after F1 twice"},
  };
  for (const Shot& shot : shots) {
    if (*shot.keys != '\0' && !term.send(shot.keys)) return fail("the door stopped reading");
    bool shown = term.pumpUntil([&] {
      return rowHas(term, 7, "Screen Colors Setup") && rowHas(term, shot.row, shot.text);
    });
    if (!shown) return fail(std::string("the door never showed \"") + shot.text + "\"");
    term.pumpQuiet(300);  // the rest of that update
    const fs::path path = out_dir / shot.file;
    if (!save(path.string(),
              hue_screenshot::screenToSvg(cellsOf(term), kRows, kCols, shot.title))) {
      return fail("cannot write " + path.string());
    }
    std::printf("%s\n", path.c_str());
  }
  term.send("\x1b");  // ESC: the door ends (the hand-off runs /bin/true)
  term.finish();
  return 0;
}
