#pragma once
// The terminal that shows the console's screen model to the caller.

namespace platform {

class Display {
 public:
  virtual ~Display() = default;
  // Brings the terminal up to date with the model: sends only what differs from what was
  // last sent, in one write. Does nothing when nothing changed.
  virtual void flush() = 0;
  // Forgets what the terminal shows, so that the next flush sends every written cell again
  // (for a caller whose screen was garbled by line noise).
  virtual void forget() = 0;
};

}  // namespace platform
