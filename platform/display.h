#pragma once
// The terminal that shows the console's screen model to the caller.

#include <cstdint>

#include "platform/screen.h"

namespace platform {

class Display {
 public:
  // While an update is held, the key wait looks again at least this often.
  static constexpr int kHeldCheckMs = 50;
  // While keys keep coming faster than they are shown, the key wait brings the terminal up to
  // date at least this often.
  static constexpr int kUpdateWhileKeysMs = 100;

  virtual ~Display() = default;
  // Brings the terminal up to date with the model: sends only what differs from what was
  // last sent, in one write. Does nothing when nothing changed. On a slow line that has not
  // yet taken what was sent before, the update is held in the model instead (see holding()).
  virtual void flush() = 0;
  // Forgets what the terminal shows, so that the next flush sends every written cell again
  // (for a caller whose screen was garbled by line noise).
  virtual void forget() = 0;
  // Forgets what the terminal shows on these rows alone: the next flush sends their written
  // cells again, after the rows above them that changed, so that on a terminal shorter than
  // the model (its last rows sharing the terminal's last row) a row forgotten shows there again.
  virtual void forgetRows(RowSet /*rows*/) { forget(); }
  // An update is held until the caller's line has drained: the next flush may send it.
  virtual bool holding() const { return false; }
  // Milliseconds since the terminal was last brought up to date: since the last flush, or since
  // the key wait after it ended, when nothing could change meanwhile (0 for a display that
  // keeps no time).
  virtual int64_t msSinceFlush() const { return 0; }
  // For a message that must reach the caller before the program goes on (the last one before
  // its end): sends the model now, held or not, after whatever the line still holds, and waits
  // until the line has taken it, within the line's own bound for a write. False when the caller
  // has gone meanwhile.
  virtual bool drain() {
    flush();
    return true;
  }
  // Rows that every update sends before the others, so that a caller on a slow line has them
  // first (a menu before its decoration). The screen is the same in the end.
  virtual void sendFirst(RowSet /*rows*/) {}
  // For a program whose console output is still a stream (lines at the terminal's own cursor,
  // as a tool's are) when it gives the screen back: on a terminal known to have the PC's 25
  // rows and at least 80 columns, columns 1 to 79 of row 25 are blanked in the terminal's own
  // colors and the cursor is put back at the end of the stream; elsewhere (another height, a
  // height not learned, a pipe or a file) only the stream goes out, so that nothing above it
  // is written over.
  virtual void blankRow25AfterStream() {}
};

}  // namespace platform
