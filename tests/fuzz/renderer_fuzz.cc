// The terminal renderer on random console operations: the input is a program of console calls
// (window, position, colors, clear, text and control characters) with renders in between.
// Every frame is fed to a real terminal emulator (libvterm), which must then show exactly what
// the screen model holds, with the cursor where the model has it; and the bytes sent are only
// what a caller's terminal may be sent (tests/support/terminal_output.h).

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "platform/console.h"
#include "platform/renderer.h"
#include "platform/screen.h"
#include "tests/support/terminal_output.h"
#include "tests/support/terminal_screen.h"

namespace {

using hue_test_support::terminalOutputOffence;
using platform::Encoding;

struct Reader {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  bool more() const { return at < size; }
  uint8_t next() { return at < size ? data[at++] : 0; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Reader in{data, size};
  uint8_t setup = in.next();
  Encoding encoding = (setup & 1) ? Encoding::kCp437 : Encoding::kUtf8;
  int height = (setup & 2) ? 24 : 25;
  bool line_feed_moves_down = (setup & 4) != 0;
  // A narrow terminal, or a larger one with the shell's text on it.
  int width = 80;
  if (((setup >> 3) & 3) == 1) width = 60;
  if (((setup >> 3) & 3) == 2) width = 132, height = 43;
  int rows_sent = height < 25 ? height : 25, cols_sent = width < 80 ? width : 80;

  platform::Screen screen;
  platform::Console console(screen);
  platform::RenderOptions options{encoding, height, line_feed_moves_down, width};
  // A height assumed, not learned (no line feed moves the cursor), and rows sent first.
  options.height_known = (setup & 32) == 0;
  if (setup & 64) options.first_rows = platform::rowRange(9, 19) | platform::rowRange(22, 22);
  platform::ConsoleRenderer renderer(console, options);
  hue_test_support::TerminalScreen vt(height, width);
  if (width > 80) vt.feed(std::string(static_cast<size_t>(height * width), '#') + "\x1b[H");

  auto step = [&] {
    std::string bytes = renderer.update();
    std::string offence = terminalOutputOffence(bytes, encoding, rows_sent, cols_sent);
    if (!offence.empty()) std::fprintf(stderr, "%s\n", offence.c_str());
    FUZZ_CHECK(offence.empty());
    auto before = vt.snapshot();
    vt.feed(bytes, encoding);
    if (console.streaming()) return;
    std::string diff = vt.diff(screen, encoding, before, rows_sent, !options.height_known);
    if (!diff.empty()) std::fprintf(stderr, "%s", diff.c_str());
    FUZZ_CHECK(diff.empty());
    if (console.cursorRow() <= rows_sent && console.cursorColumn() <= cols_sent) {
      FUZZ_CHECK(vt.cursorCol() == console.cursorColumn());
      FUZZ_CHECK(vt.cursorRow() == console.cursorRow());
    }
    // Nothing changed: nothing is sent.
    FUZZ_CHECK(renderer.update().empty());
  };

  int ops = 0;
  while (in.more() && ++ops < 400) {
    // The stream goes out on its own before the operation that may end it, as the door's
    // messages do: a frame compares the model only with what was sent since the stream.
    if (console.streaming()) step();
    uint8_t op = in.next();
    switch (op % 10) {
      case 0: {
        int left = 1 + in.next() % 80, top = 1 + in.next() % 25;
        int right = 1 + in.next() % 80, bottom = 1 + in.next() % 25;
        console.window(left, top, right, bottom);
        break;
      }
      case 1: {
        int x = 1 + in.next() % 80, y = 1 + in.next() % 25;
        console.gotoXY(x, y);
        break;
      }
      case 2:
        console.setTextAttr(in.next());
        break;
      case 3:
        console.clrScr();
        break;
      case 4: {
        std::string text;
        for (int n = in.next() % 100; n > 0 && in.more(); --n)
          text.push_back(static_cast<char>(in.next()));
        console.write(text);
        break;
      }
      case 5:
        console.putChar(in.next());
        break;
      case 6:
        console.textColor(in.next());
        break;
      case 7:
        console.textBackground(in.next());
        break;
      case 8:
        step();
        break;
      case 9:
        // Once the switch between direct video and BIOS output, which both land in the model:
        // the operation stays so that the corpus keeps its meaning.
        break;
    }
  }
  step();
  std::string end = renderer.finish();
  FUZZ_CHECK(terminalOutputOffence(end, encoding, rows_sent, cols_sent).empty());
  return 0;
}
