// The tests' second process.
//
//   hue_posix_probe hold PATH classic|ofd read|write START LENGTH
//     takes the lock, prints "locked" and holds it until its standard input ends.
//   hue_posix_probe try PATH read|write START LENGTH
//     prints "granted" when an open-file-description lock could be taken, else "refused".
//   hue_posix_probe tty|tool ACTION...
//     runs the actions on posixMain (tty) or posixToolMain (tool): "exit N", "halt N",
//     "fatal N" (with an exit handler that prints "handler"), "throw", "draw" (console text and
//     a flush), "args" (the arguments joined by '|'), "modes" ("raw" or "cooked" for standard
//     input), "command LINE".

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

#include "platform/posix/posix_platform.h"

namespace {

int hold(int argc, char** argv) {
  if (argc != 7) return 2;
  int fd = ::open(argv[2], O_RDWR);
  if (fd < 0) return 3;
  struct flock lock {};
  lock.l_type = std::strcmp(argv[4], "write") == 0 ? F_WRLCK : F_RDLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = std::atoll(argv[5]);
  lock.l_len = std::atoll(argv[6]);
  int command = std::strcmp(argv[3], "ofd") == 0 ? F_OFD_SETLK : F_SETLK;
  if (::fcntl(fd, command, &lock) != 0) {
    std::printf("failed %d\n", errno);
    return 4;
  }
  std::printf("locked\n");
  std::fflush(stdout);
  char byte;
  while (::read(0, &byte, 1) > 0) {
  }
  return 0;
}

int tryLock(int argc, char** argv) {
  if (argc != 6) return 2;
  int fd = ::open(argv[2], O_RDWR);
  if (fd < 0) return 3;
  struct flock lock {};
  lock.l_type = std::strcmp(argv[3], "write") == 0 ? F_WRLCK : F_RDLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = std::atoll(argv[4]);
  lock.l_len = std::atoll(argv[5]);
  std::printf(::fcntl(fd, F_OFD_SETLK, &lock) == 0 ? "granted\n" : "refused\n");
  return 0;
}

int actions(platform::Platform& p, const std::vector<std::string>& args) {
  for (size_t i = 2; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto number = [&] { return i + 1 < args.size() ? std::atoi(args[++i].c_str()) : 0; };
    if (a == "exit") return number();
    if (a == "halt") p.end.halt(number());
    if (a == "fatal") {
      int code = number();
      p.end.exitProc = [&p] { p.machine.writeOutput("handler\n"); };
      p.end.runError(code);
    }
    if (a == "throw") throw std::runtime_error("probe failure");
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
    if (a == "command" && i + 1 < args.size()) p.machine.runCommand(args[++i]);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "hold") == 0) return hold(argc, argv);
  if (argc >= 2 && std::strcmp(argv[1], "try") == 0) return tryLock(argc, argv);
  if (argc >= 2 && std::strcmp(argv[1], "tty") == 0) {
    return platform::posix::posixMain(argc, argv, actions);
  }
  if (argc >= 2 && std::strcmp(argv[1], "tool") == 0) {
    return platform::posix::posixToolMain(argc, argv, actions);
  }
  return 2;
}
