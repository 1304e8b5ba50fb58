// The bytes of the editor's updates on an 80x25 terminal that knows its size: the golden screens
// drawn through the renderer with the door's rows sent first, as a caller's line carries them.
// Each is the shortest the terminal allows (make bench prints the exact optimum of each beside
// it), so a change to a screen or to the renderer shows here as a changed count.
#include <gtest/gtest.h>

#include <string>

#include "door/door.h"
#include "platform/console.h"
#include "platform/sim/rendering_display.h"
#include "tests/support/golden.h"

namespace door {
namespace {

using hue_test_support::loadGolden;
using hue_test_support::paintGolden;
using platform::Encoding;

TEST(EditorBytes, UpdatesOfTheGoldenScreens) {
  struct Case {
    const char* what;
    const char* from;  // what the terminal shows first; nullptr: nothing known
    const char* to;
    Encoding encoding;
    size_t bytes;
  };
  const Case cases[] = {
      {"the first screen in UTF-8", nullptr, "editor-first", Encoding::kUtf8, 2757},
      {"the first screen in code page 437", nullptr, "editor-first", Encoding::kCp437, 2129},
      {"a color step", "editor-first", "editor-right", Encoding::kUtf8, 64},
      {"an item move", "editor-first", "editor-down", Encoding::kUtf8, 54},
      {"a help-page turn", "editor-first", "editor-help1", Encoding::kUtf8, 269},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    platform::Screen screen;
    platform::Console console(screen);
    platform::sim::RenderingDisplay display(console, {c.encoding, 25, true});
    display.sendFirst(kMenuRows);
    if (c.from != nullptr) {
      paintGolden(console, loadGolden(c.from));
      display.flush();
    }
    paintGolden(console, loadGolden(c.to));
    display.flush();
    EXPECT_EQ(display.flushBytes().back(), c.bytes);
  }
}

}  // namespace
}  // namespace door
