// hue-peak PROGRAM [ARG ...]: runs the program as the only child of a process that was itself
// just started, and prints one line, "STATUS MICROSECONDS PEAK_KB": its exit status (128 + the
// signal for one that a signal ended), the time it ran and the most memory it held resident.
// A test cannot measure a child of its own this way: a forked child's peak starts at the
// test process's size.

#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: hue-peak PROGRAM [ARG ...]\n");
    return 2;
  }
  timespec start, end;
  ::clock_gettime(CLOCK_MONOTONIC, &start);
  pid_t child = ::fork();
  if (child == 0) {
    ::execv(argv[1], argv + 1);
    ::_exit(127);
  }
  int status = 0;
  struct rusage usage {};
  if (child < 0 || ::wait4(child, &status, 0, &usage) != child) {
    std::perror("hue-peak");
    return 2;
  }
  ::clock_gettime(CLOCK_MONOTONIC, &end);
  long micros = (end.tv_sec - start.tv_sec) * 1000000L + (end.tv_nsec - start.tv_nsec) / 1000;
  int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  std::printf("%d %ld %ld\n", code, micros, usage.ru_maxrss);
  return 0;
}
