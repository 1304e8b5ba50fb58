#include "common/out_of_memory.h"

#include <new>

#include "common/restore_screen.h"
#include "platform/error_codes.h"

namespace common {

void installOutOfMemoryEnd(platform::Platform& p) {
  p.end.setOutOfMemoryEnd([&p] {
    // A console that still streams drew nothing: the sysop's terminal stays as it is. A screen
    // that was drawn is cleared before the line, which a terminal shared with standard error
    // then shows; an update there is no room for is left to the terminal's own end.
    if (!p.console.streaming()) {
      restoreScreen(p.console, true);
      try {
        p.display.flush();
      } catch (const std::bad_alloc&) {
      }
    }
    p.machine.writeError(platform::kOutOfMemoryLine);
    p.end.halt(1, platform::kOutOfMemoryLine);
  });
}

}  // namespace common
