// A small program on the POSIX bundle whose runs the tests watch from outside.
//
//   hue_posix_probe tty|tool ACTION...
//     runs the actions on posixMain (tty) or posixToolMain (tool): "exit N", "halt N",
//     "fatal N" (with an exit handler that prints "handler"), "throw", "nomem" (memory runs
//     out: std::bad_alloc), "draw" (console text and
//     a flush), "args" (the arguments joined by '|'), "modes" ("raw" or "cooked" for standard
//     input), "command LINE" (the interpreter's status printed), "raise SIGNAL" (the signal sent
//     to the probe itself, by number).

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>

#include "platform/posix/posix_platform.h"

namespace {

int actions(platform::Platform& p, const std::vector<std::string>& args) {
  for (size_t i = 2; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto number = [&] { return i + 1 < args.size() ? std::atoi(args[++i].c_str()) : 0; };
    if (a == "exit") return number();
    if (a == "halt") p.end.halt(number());
    if (a == "fatal") {
      int code = number();
      p.end.addExitHandler([&p](const platform::RunEnd&) { p.machine.writeOutput("handler\n"); });
      p.end.runError(code);
    }
    if (a == "throw") throw std::runtime_error("probe failure");
    if (a == "nomem") throw std::bad_alloc();
    if (a == "draw") {
      p.console.gotoXY(10, 5);
      p.console.write("drawn");
      p.display.flush();
    }
    if (a == "args") {
      std::string line;
      for (size_t k = 0; k < args.size(); ++k) line += (k ? "|" : "") + args[k];
      p.machine.writeOutput(line + "\n");
    }
    if (a == "modes") {
      struct termios modes;
      bool raw = ::tcgetattr(0, &modes) == 0 && !(modes.c_lflag & ICANON);
      p.machine.writeOutput(raw ? "raw\n" : "cooked\n");
    }
    if (a == "command" && i + 1 < args.size()) {
      int status = p.machine.runCommand(args[++i]);
      p.machine.writeOutput("status " + std::to_string(status) + "\n");
    }
    if (a == "raise") ::raise(number());
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "tty") == 0) {
    return platform::posix::posixMain(argc, argv, actions);
  }
  if (argc >= 2 && std::strcmp(argv[1], "tool") == 0) {
    return platform::posix::posixToolMain(argc, argv, actions);
  }
  return 2;
}
