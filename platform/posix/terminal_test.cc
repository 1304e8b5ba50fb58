// The terminal and the keyboard on a real pseudo-terminal, and on a pipe.
#include "platform/posix/terminal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/key_wait.h"
#include "platform/posix/posix_keyboard.h"
#include "tests/support/proc_figures.h"
#include "tests/support/process.h"
#include "tests/support/pty.h"

namespace platform::posix {
namespace {

using hue_test_support::Pty;  // the program's side is the slave, in the usual cooked modes
using hue_test_support::sameTerminalModes;

// The terminal code in a child process of its own, on the pseudo-terminal's slave side.
hue_test_support::Launch inProcess(int slave, std::function<int()> body) {
  hue_test_support::Launch l;
  l.in = l.out = l.err = hue_test_support::Stream::inherit();
  l.inherit = {{slave, slave}};
  l.body = std::move(body);
  return l;
}

// Sets the locale variables for one test and puts them back.
struct Locale {
  explicit Locale(const char* lang) {
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
      const char* v = std::getenv(name);
      saved.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
      ::unsetenv(name);
    }
    ::setenv("LANG", lang, 1);
  }
  ~Locale() {
    for (auto& [name, value] : saved) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> saved;
};

TEST(Terminal, RawModeForTheRunAndOneWritePerUpdate) {
  Pty pty;
  Locale locale("en_US.UTF-8");
  Screen screen;
  Console console(screen);
  {
    Terminal terminal(console, pty.slave(), pty.slave());
    EXPECT_TRUE(terminal.rawMode());
    // Output processing waits for the first update.
    EXPECT_TRUE(pty.modes().c_oflag & OPOST);
    terminal.flush();
    EXPECT_FALSE(pty.modes().c_oflag & OPOST);
    EXPECT_EQ(terminal.encoding(), Encoding::kUtf8);
    EXPECT_EQ(terminal.height(), 24);
    struct termios raw = pty.modes();
    EXPECT_FALSE(raw.c_lflag & (ICANON | ECHO | ISIG | IEXTEN));
    EXPECT_FALSE(raw.c_iflag & (ICRNL | IXON));
    EXPECT_FALSE(raw.c_oflag & OPOST);

    console.clrScr();
    console.textColor(14);
    console.write("\xC9\xCD\xBB Hello");
    terminal.flush();
    EXPECT_EQ(terminal.writeCalls(), 1);
    std::string first = pty.drain();
    EXPECT_NE(first.find("\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97 Hello"), std::string::npos);
    terminal.flush();  // nothing changed: no write at all
    EXPECT_EQ(terminal.writeCalls(), 1);
    EXPECT_EQ(pty.drain(100), "");

    struct winsize taller {};
    taller.ws_row = 25;
    taller.ws_col = 80;
    ::ioctl(pty.slave(), TIOCSWINSZ, &taller);  // the window grows by a row
    ::raise(SIGWINCH);  // what the kernel sends the terminal's foreground processes
    terminal.flush();
    EXPECT_EQ(terminal.height(), 25);
    EXPECT_NE(pty.drain().find("Hello"), std::string::npos);  // drawn again, whole

    terminal.suspend();  // another program runs with the usual modes
    EXPECT_TRUE(sameTerminalModes(pty.modes(), pty.cooked()));
    EXPECT_NE(pty.drain().find("\x1b[?7h"), std::string::npos);
    terminal.resume();
    EXPECT_FALSE(pty.modes().c_lflag & ICANON);
    terminal.flush();  // what it left on the screen is unknown: all drawn again
    EXPECT_NE(pty.drain().find("Hello"), std::string::npos);

    terminal.restore();
    EXPECT_TRUE(sameTerminalModes(pty.modes(), pty.cooked()));
    std::string end = pty.drain();
    EXPECT_NE(end.find("\x1b[?7h\x1b[0m\x1b[?25h"), std::string::npos) << end;
    int writes = terminal.writeCalls();
    terminal.restore();
    EXPECT_EQ(terminal.writeCalls(), writes);
  }  // the destructor restores nothing twice
  EXPECT_TRUE(sameTerminalModes(pty.modes(), pty.cooked()));
}

TEST(Terminal, PipeOutputAndEveryByteInBothEncodings) {
  for (const char* lang : {"C", "C.UTF-8"}) {
    Locale locale(lang);
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    int null_in = ::open("/dev/null", O_RDONLY);
    Screen screen;
    Console console(screen);
    std::string got;
    {
      Terminal terminal(console, null_in, fds[1]);
      EXPECT_FALSE(terminal.rawMode());
      console.gotoXY(1, 1);
      for (int b = 0; b < 256; ++b) console.putChar(static_cast<uint8_t>(b));
      terminal.flush();
      EXPECT_EQ(terminal.writeCalls(), 1);
      PosixKeyboard& keyboard = terminal.keyboard();
      EXPECT_EQ(keyboard.inputStatus(), InputStatus::kGone);  // no input at all
    }
    ::close(fds[1]);
    char buf[8192];
    ssize_t n;
    while ((n = ::read(fds[0], buf, sizeof buf)) > 0) got.append(buf, static_cast<size_t>(n));
    ::close(fds[0]);
    ::close(null_in);
    EXPECT_TRUE(got.starts_with("\x1b[?7l")) << lang;
    // The full block 219 as the terminal's encoding has it.
    bool utf8 = std::string(lang) == "C.UTF-8";
    EXPECT_NE(got.find(utf8 ? "\xE2\x96\x88" : "\xDB"), std::string::npos) << lang;
  }
}

TEST(PosixKeyboard, KeysFromThePtyUntilItCloses) {
  Pty pty;
  Screen screen;
  Console console(screen);
  Terminal terminal(console, pty.slave(), pty.slave());
  PosixKeyboard& keyboard = terminal.keyboard();
  EXPECT_TRUE(pty.type("\x1b[Aq\r\n"));
  std::vector<int> codes;
  for (int tries = 0; tries < 100 && codes.size() < 4; ++tries) {
    if (keyboard.inputStatus() == InputStatus::kReady) codes.push_back(keyboard.readKey());
  }
  EXPECT_EQ(codes, (std::vector<int>{0, 72, 'q', 13}));
  EXPECT_TRUE(pty.type("\x1b"));
  InputStatus status = InputStatus::kNone;
  for (int tries = 0; tries < 100 && status == InputStatus::kNone; ++tries)
    status = keyboard.inputStatus();
  ASSERT_EQ(status, InputStatus::kReady);
  EXPECT_EQ(keyboard.readKey(), 27);
  pty.closeMaster();  // the caller hangs up
  status = InputStatus::kNone;
  for (int tries = 0; tries < 100 && status == InputStatus::kNone; ++tries)
    status = keyboard.inputStatus();
  EXPECT_EQ(status, InputStatus::kGone);
}

TEST(PosixKeyboard, OnlyTheKeyWaitSendsTheScreen) {
  Pty pty;
  Screen screen;
  Console console(screen);
  Terminal terminal(console, pty.slave(), pty.slave());
  PosixKeyboard& keyboard = terminal.keyboard();
  console.gotoXY(3, 3);
  console.write("changed");
  EXPECT_EQ(keyboard.inputStatus(), InputStatus::kNone);
  EXPECT_EQ(keyboard.keyWaiting(), InputStatus::kNone);
  EXPECT_EQ(terminal.writeCalls(), 0);
  EXPECT_TRUE(pty.type("k"));
  // A key waiting: the key wait answers at once and sends nothing.
  InputStatus status = InputStatus::kNone;
  for (int tries = 0; tries < 100 && status == InputStatus::kNone; ++tries)
    status = keyboard.inputStatus();
  ASSERT_EQ(status, InputStatus::kReady);
  EXPECT_EQ(awaitKey(keyboard, terminal), InputStatus::kReady);
  EXPECT_EQ(terminal.writeCalls(), 0);
  EXPECT_EQ(keyboard.readKey(), 'k');
  EXPECT_EQ(awaitKey(keyboard, terminal), InputStatus::kNone);
  EXPECT_EQ(terminal.writeCalls(), 1);
  EXPECT_NE(pty.drain().find("changed"), std::string::npos);
}

// The terminal and its keyboard on a pseudo-terminal of their own.
struct PtyTerminal {
  Pty pty;
  Screen screen;
  Console console{screen};
  Terminal terminal{console, pty.slave(), pty.slave()};
  PosixKeyboard& keyboard = terminal.keyboard();
  // The key wait's answer once it is not kNone, or after 100 waits.
  InputStatus awaitInput() {
    InputStatus status = InputStatus::kNone;
    for (int tries = 0; tries < 100 && status == InputStatus::kNone; ++tries)
      status = awaitKey(keyboard, terminal);
    return status;
  }
};

// Keys that keep coming: while one is waiting, the terminal is still brought up to date once
// the last update is Display::kUpdateWhileKeysMs old.
TEST(PosixKeyboard, KeysThatKeepComingStillLetTheScreenThrough) {
  PtyTerminal t;
  Console& console = t.console;
  Terminal& terminal = t.terminal;
  PosixKeyboard& keyboard = t.keyboard;
  EXPECT_TRUE(t.pty.type("ab"));
  ASSERT_EQ(t.awaitInput(), InputStatus::kReady);
  EXPECT_EQ(keyboard.readKey(), 'a');
  int writes = terminal.writeCalls();
  console.gotoXY(3, 3);
  console.write("after a");
  // The key b has been waiting since before then, until the last update is old enough.
  ASSERT_TRUE(hue_test_support::waitUntil(
      [&] { return terminal.msSinceFlush() >= Display::kUpdateWhileKeysMs; }));
  EXPECT_EQ(awaitKey(keyboard, terminal), InputStatus::kReady);
  EXPECT_EQ(terminal.writeCalls(), writes + 1);
  EXPECT_NE(t.pty.drain().find("after a"), std::string::npos);
  EXPECT_EQ(keyboard.readKey(), 'b');
}

// A pseudo-terminal that does not know its size: the terminal asks, the answers are typed.
struct SizeCase {
  const char* name;
  std::vector<std::string> chunks;  // typed 30 ms apart once the question is out
  int rows, cols;
  std::vector<int> keys;
};

// The terminal and its keyboard on a pseudo-terminal that does not know its size.
struct UnsizedTerminal {
  static int unsized(const Pty& pty) {
    struct winsize unknown {};
    ::ioctl(pty.slave(), TIOCSWINSZ, &unknown);
    return pty.slave();
  }
  Pty pty;
  Screen screen;
  Console console{screen};
  Terminal terminal{console, unsized(pty), pty.slave()};
  PosixKeyboard& keyboard = terminal.keyboard();
};

TEST(Terminal, SizeQuestionTakesTheAnswerOutOfTheInput) {
  const SizeCase cases[] = {
      {"answer", {"\x1b[24;80R"}, 24, 80, {}},
      {"split across reads", {"\x1b[2", "4;8", "0R"}, 24, 80, {}},
      {"keys around it", {"x\x1b[", "30;100Ry"}, 30, 100, {'x', 'y'}},
      {"keys and sequences before it", {"\x1b[Aq", "\x1b[43;132R"}, 43, 132, {0, 72, 'q'}},
      {"twice", {"\x1b[24;80R\x1b[30;90R", "z"}, 24, 80, {'z'}},
      {"zero", {"\x1b[0;0R"}, 25, 80, {}},
      {"large", {"\x1b[9999;9999R"}, 9999, 9999, {}},
      {"beyond any terminal", {"\x1b[99999999999;99999R"}, 25, 80, {}},
      {"shifted F3 is a key", {"\x1b[1;2R"}, 25, 80, {0, 61}},
      {"never", {}, 25, 80, {}},
  };
  for (const SizeCase& c : cases) {
    SCOPED_TRACE(c.name);
    UnsizedTerminal t;
    Pty& pty = t.pty;
    Console& console = t.console;
    Terminal& terminal = t.terminal;
    PosixKeyboard& keyboard = t.keyboard;
    std::thread typist([&] {
      // The question comes first.
      std::string seen;
      while (seen.find("\x1b[6n") == std::string::npos) {
        std::string more = pty.drain(2000);
        if (more.empty()) return;
        seen += more;
      }
      for (const std::string& chunk : c.chunks) {
        EXPECT_TRUE(pty.type(chunk));
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
      }
    });
    console.clrScr();
    console.write("drawn");
    auto start = std::chrono::steady_clock::now();
    terminal.flush();
    double waited_ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    typist.join();
    EXPECT_EQ(terminal.height(), c.rows);
    EXPECT_EQ(terminal.width(), c.cols);
    EXPECT_LT(waited_ms, 1500);  // at most the 500 ms of the question, and some slack
    std::vector<int> keys;
    while (keyboard.inputStatus() == InputStatus::kReady) keys.push_back(keyboard.readKey());
    EXPECT_EQ(keys, c.keys);
  }
}

// An answer that comes after the wait: the screen was drawn for 80x25 already, and is drawn
// again for the size learned, once; the answer is no key.
TEST(Terminal, LateAnswerIsTakenAndTheScreenDrawnAgainOnce) {
  UnsizedTerminal t;
  Pty& pty = t.pty;
  Console& console = t.console;
  Terminal& terminal = t.terminal;
  PosixKeyboard& keyboard = t.keyboard;
  console.clrScr();
  console.write("drawn");
  terminal.flush();  // asks, waits its 500 ms in vain
  EXPECT_EQ(terminal.height(), 25);
  EXPECT_FALSE(terminal.size().rowsLearned());
  std::string first = pty.drain();
  ASSERT_NE(first.find("\x1b[6n"), std::string::npos);
  EXPECT_NE(first.find("drawn"), std::string::npos);
  EXPECT_TRUE(pty.type("\x1b[24;80R"));
  InputStatus status = InputStatus::kNone;
  for (int tries = 0; tries < 20 && terminal.size().takesAnswer(); ++tries)
    status = keyboard.inputStatus();
  EXPECT_EQ(status, InputStatus::kNone);  // no key
  int writes = terminal.writeCalls();
  terminal.flush();
  EXPECT_EQ(terminal.height(), 24);
  EXPECT_TRUE(terminal.size().rowsLearned());
  EXPECT_EQ(terminal.writeCalls(), writes + 1);
  EXPECT_NE(pty.drain().find("drawn"), std::string::npos);  // drawn again, whole
  terminal.flush();
  EXPECT_EQ(terminal.writeCalls(), writes + 1);  // and only once
  EXPECT_TRUE(pty.type("\x1b[30;90R"));          // a second answer is not taken
  for (int tries = 0; tries < 5; ++tries) keyboard.inputStatus();
  terminal.flush();
  EXPECT_EQ(terminal.height(), 24);
  EXPECT_EQ(terminal.writeCalls(), writes + 1);
}

TEST(Terminal, WindowSizeChangesRedrawAndAStormCostsOneUpdate) {
  Pty pty;
  Screen screen;
  Console console(screen);
  Terminal terminal(console, pty.slave(), pty.slave());
  console.clrScr();
  console.write("Hello");
  terminal.flush();
  pty.drain();
  for (int i = 0; i < 200; ++i) {
    struct winsize size {};
    size.ws_row = static_cast<unsigned short>(20 + i % 30);
    size.ws_col = static_cast<unsigned short>(60 + i % 80);
    ::ioctl(pty.slave(), TIOCSWINSZ, &size);
    ::raise(SIGWINCH);
  }
  int writes = terminal.writeCalls();
  terminal.flush();
  EXPECT_EQ(terminal.writeCalls(), writes + 1);
  EXPECT_EQ(terminal.height(), 20 + 199 % 30);
  EXPECT_EQ(terminal.width(), 60 + 199 % 80);
  EXPECT_NE(pty.drain().find("Hello"), std::string::npos);  // drawn again, whole
  terminal.flush();
  EXPECT_EQ(terminal.writeCalls(), writes + 1);  // and only once
}

TEST(PosixKeyboard, TerminationSignalsMeanTheCallerHasGone) {
  for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
    Pty pty;
    Screen screen;
    Console console(screen);
    Terminal terminal(console, pty.slave(), pty.slave());
    PosixKeyboard& keyboard = terminal.keyboard();
    EXPECT_TRUE(pty.type("k"));
    EXPECT_FALSE(terminal.stopRequested()) << sig;
    ::raise(sig);  // only a flag: the program goes on to end in order
    EXPECT_TRUE(terminal.stopRequested()) << sig;
    EXPECT_EQ(keyboard.inputStatus(), InputStatus::kGone) << sig;
    terminal.restore();
    EXPECT_TRUE(sameTerminalModes(pty.modes(), pty.cooked())) << sig;
  }
}

// A terminal in a child process of its own on the slave side, without core files.
hue_test_support::Launch terminalChild(int slave, std::function<int(Terminal&, Console&)> body) {
  return inProcess(slave, [slave, body] {
    struct rlimit no_core {};
    ::setrlimit(RLIMIT_CORE, &no_core);
    Screen screen;
    Console console(screen);
    Terminal terminal(console, slave, slave);
    return body(terminal, console);
  });
}

// Every cell written, a different picture for each i.
void drawScreen(Console& console, int i) {
  console.gotoXY(1, 1);
  for (int n = 0; n < 1900; ++n) console.putChar(static_cast<uint8_t>('a' + (i + n) % 26));
  console.gotoXY(1, 24);
  console.write(std::string(20, static_cast<char>('A' + i % 26)));  // unlike the screens before
}

TEST(Terminal, ACpuLimitThatRepeatsEndsTheProgramWithTheTerminalGivenBack) {
  for (int sig : {SIGXCPU, SIGALRM}) {
    Pty pty;
    hue_test_support::Process child(terminalChild(pty.slave(), [sig](Terminal& terminal, Console&) {
      ::raise(sig);  // the first: a request to end in order
      if (!terminal.stopRequested()) return 3;
      ::raise(sig);  // the next, while the program has not ended yet: the signal's own end
      return 4;
    }));
    child.wait();
    EXPECT_EQ(child.signal(), sig);
    EXPECT_TRUE(sameTerminalModes(pty.modes(), pty.cooked()));
  }
}

// Also while the terminal takes nothing (its reader stopped, an update waiting): the handler's
// last bytes never wait.
TEST(Terminal, CrashSignalGivesTheTerminalBack) {
  for (bool reader_stopped : {false, true}) {
    SCOPED_TRACE(reader_stopped ? "reader stopped" : "reader reads");
    Pty pty;
    hue_test_support::Process child(
        terminalChild(pty.slave(), [reader_stopped](Terminal& terminal, Console& console) {
          console.gotoXY(5, 5);
          console.write("drawing");
          terminal.flush();
          for (int i = 0; reader_stopped && !terminal.holding(); ++i) {
            drawScreen(console, i);
            terminal.flush();
          }
          ::abort();
          return 0;
        }));
    EXPECT_TRUE(child.waitFor(20'000));
    child.wait();
    EXPECT_EQ(child.signal(), SIGABRT);
    EXPECT_TRUE(sameTerminalModes(pty.modes(), pty.cooked()));
    std::string out = pty.drain();
    EXPECT_NE(out.find("drawing"), std::string::npos);
    if (!reader_stopped) {
      EXPECT_TRUE(out.ends_with("\x1b[?7h\x1b[0m\x1b[?25h")) << out.size();
    }
  }
}

// A terminal whose reader stops: the updates are held in the model instead of waiting for it,
// the key wait goes on answering, the reader gets the last screen once it reads again, and a
// terminal that takes nothing of what waits for the write bound is the caller gone.
TEST(Terminal, ReaderThatStopsHoldsTheUpdatesAndTheKeyWaitGoesOn) {
  PtyTerminal t;
  auto start = std::chrono::steady_clock::now();
  auto seconds = [&] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  for (int i = 0; i < 50; ++i) {
    drawScreen(t.console, i);
    t.terminal.flush();  // each about 2 KB: far more than the terminal holds
  }
  EXPECT_TRUE(t.terminal.holding());
  EXPECT_EQ(awaitKey(t.keyboard, t.terminal), InputStatus::kNone);
  EXPECT_LT(seconds(), 1.0);
  std::string shown = t.pty.drain();
  EXPECT_EQ(awaitKey(t.keyboard, t.terminal), InputStatus::kNone);  // the held update goes out
  shown += t.pty.drain();
  EXPECT_NE(shown.find(std::string(20, 'A' + 49 % 26)), std::string::npos);
  EXPECT_FALSE(t.terminal.lineBroken());

  start = std::chrono::steady_clock::now();
  InputStatus status = InputStatus::kNone;
  for (int i = 50; status == InputStatus::kNone && seconds() < 20; ++i) {
    drawScreen(t.console, i);
    status = awaitKey(t.keyboard, t.terminal);
  }
  EXPECT_EQ(status, InputStatus::kGone);
  EXPECT_TRUE(t.terminal.lineBroken());
  EXPECT_GE(seconds(), 1.5);  // the write bound, 2 s
  EXPECT_LT(seconds(), 10.0);
  t.terminal.restore();  // without waiting for the line
  EXPECT_LT(seconds(), 10.0);
  EXPECT_TRUE(sameTerminalModes(t.pty.modes(), t.pty.cooked()));
}

}  // namespace
}  // namespace platform::posix
