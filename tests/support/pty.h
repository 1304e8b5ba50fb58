#pragma once
// A pseudo-terminal pair for code that runs in the test's own process (the terminal and the
// keyboard on the slave side, the test typing and reading on the master side), and the one
// comparison of terminal modes.

#include <termios.h>

#include <string>
#include <string_view>

namespace hue_test_support {

class Pty {
 public:
  // A new pseudo-terminal of that size in the usual cooked modes; throws when there is none.
  explicit Pty(int rows = 24, int cols = 80);
  ~Pty();
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;

  int master() const { return master_; }
  int slave() const { return slave_; }
  // The caller hangs up: the master side is closed.
  void closeMaster();

  // Everything written on the slave side so far: waits first_wait_ms for the first bytes, then
  // reads on while more come within 50 ms.
  std::string drain(int first_wait_ms = 1000);
  // Bytes typed on the terminal; false when they could not all be written.
  bool type(std::string_view bytes);
  // The modes now, and as the pseudo-terminal was made.
  struct termios modes() const;
  const struct termios& cooked() const { return cooked_; }

 private:
  int master_ = -1, slave_ = -1;
  struct termios cooked_ {};
};

// A new pseudo-terminal pair that reports rows x cols (TIOCGWINSZ), both ends close-on-exec:
// the one opening of a pseudo-terminal, for Pty and for a Process on one. Throws when there is
// none.
void openPtyPair(int rows, int cols, int& master, int& slave);

// The modes a new pseudo-terminal has: what a program started on one finds.
struct termios freshTerminalModes();
// Input, output, local and control flags and the read settings (VMIN, VTIME) alike.
bool sameTerminalModes(const struct termios& a, const struct termios& b);

}  // namespace hue_test_support
