// hue-screenshot: pictures of the editor as a caller sees it, made from the real program. The
// HUEWARD of BIN_DIR runs in a scratch door directory on an 80x25 pseudo-terminal (UTF-8), its
// bytes are read back through libvterm, and each screen's cells are written as SVG in the PC
// colors: OUT_DIR/editor.svg (the first screen), editor-keys.svg and editor-colors.svg (the
// help box after F1 and after F1 again). `make screenshot` writes them into docs/.
//
//   hue-screenshot BIN_DIR OUT_DIR

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "svg_screen.h"
#include "tests/support/process.h"
#include "tests/support/pty_program.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using hue_screenshot::ScreenCell;
using hue_test_support::PtyProgram;
using hue_test_support::TerminalScreen;

constexpr int kRows = 25;
constexpr int kCols = 80;

// Each cell as the PC shows it: the terminal's colors read back as PC colors.
std::vector<ScreenCell> cellsOf(const TerminalScreen& screen) {
  std::vector<ScreenCell> cells;
  for (int r = 1; r <= kRows; ++r) {
    for (int c = 1; c <= kCols; ++c) {
      ScreenCell cell;
      cell.ch = screen.glyph(r, c);
      cell.fg = screen.pcForeground(r, c);
      cell.bg = screen.pcBackground(r, c);
      cells.push_back(cell);
    }
  }
  return cells;
}

bool rowHas(const TerminalScreen& screen, int row, const std::string& text) {
  return screen.rowText(row, '#').find(text) != std::string::npos;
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
  hue_test_support::Launch reset;
  reset.argv = {door + "/HUEWARD", "/X"};
  if (hue_test_support::run(reset).code != 0) return fail("HUEWARD /X failed in " + door);

  hue_test_support::Launch l;
  l.argv = {door + "/HUEWARD", "/Udemo_caller", "/A50", "/F50", "/O1", "/T60", "/M60"};
  l.env = {{"LC_ALL", "C.UTF-8"}, {"TERM", "xterm"}, {"COMSPEC", "/bin/true"}};
  std::unique_ptr<PtyProgram> term;
  try {
    term = std::make_unique<PtyProgram>(l, kRows, kCols);
  } catch (const std::exception& e) {
    return fail(std::string("HUEWARD could not be started: ") + e.what());
  }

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
    if (*shot.keys != '\0' && !term->send(shot.keys)) return fail("the door stopped reading");
    const TerminalScreen& screen = term->screen();
    bool shown = term->pumpUntil([&] {
      return rowHas(screen, 7, "Screen Colors Setup") && rowHas(screen, shot.row, shot.text);
    });
    if (!shown) return fail(std::string("the door never showed \"") + shot.text + "\"");
    term->pumpQuiet(300);  // the rest of that update
    const fs::path path = out_dir / shot.file;
    if (!save(path.string(),
              hue_screenshot::screenToSvg(cellsOf(screen), kRows, kCols, shot.title))) {
      return fail("cannot write " + path.string());
    }
    std::printf("%s\n", path.c_str());
  }
  term->send("\x1b");  // ESC: the door ends (the hand-off runs /bin/true)
  term->finish();
  return 0;
}
