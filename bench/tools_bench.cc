// Whole-process run time of HUEPUSH and HUEDUMP against /bin/true on the same machine, in one
// run: each program is started the same way (standard input a file, standard output
// /dev/null), many times in turn, and the medians are compared. Target: at most 2 times.

#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_figures.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace {

using Clock = std::chrono::steady_clock;
using hue_bench::benchLine;
using hue_bench::median;
using hue_test_support::Launch;
using hue_test_support::Stream;

// One whole run, from the start to the end reaped; the child opens its input file and
// /dev/null itself.
double runOnceUs(const Launch& launch) {
  auto start = Clock::now();
  hue_test_support::Process p(launch);
  int code = p.wait();
  auto end = Clock::now();
  if (code != 0) {
    std::fprintf(stderr, "tools_bench: %s ended with status %d\n", launch.argv[0].c_str(), code);
    std::exit(1);
  }
  return std::chrono::duration<double, std::micro>(end - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: tools_bench BIN_DIR [RUNS]\n");
    return 2;
  }
  std::string bin = argv[1];
  int runs = argc > 2 ? std::atoi(argv[2]) : 201;
  if (runs < 1) runs = 1;

  ::setenv("HUE_BIN", bin.c_str(), 1);  // hue-mkhost from the same directory
  hue_test_support::TempDir dir("hue-bench");
  std::string host = dir / "bbs";
  std::string input = dir / "colors.txt";
  try {
    hue_test_support::makeHost(host, {"--seed", "1", "--node-count", "4"});
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tools_bench: %s\n", e.what());
    return 1;
  }
  hue_test_support::writeText(input, "7 15 112 14 11 10 13 9 12 3 14\r\n");

  struct Program {
    const char* label;
    Launch launch;
    std::vector<double> us;
  };
  auto launch = [&](std::vector<std::string> words) {
    Launch l;
    l.argv = std::move(words);
    l.cwd = dir.path();
    l.in = Stream::file(input);
    l.out = Stream::null();
    l.err = Stream::null();
    return l;
  };
  std::vector<Program> programs = {
      {"/bin/true", launch({"/bin/true", host}), {}},
      {"HUEPUSH", launch({bin + "/HUEPUSH", host}), {}},
      {"HUEDUMP", launch({bin + "/HUEDUMP", host}), {}},
  };
  for (auto& p : programs) runOnceUs(p.launch);  // warm the caches
  // Interleaved, so that a change in the machine's load touches all three alike.
  for (int i = 0; i < runs; ++i) {
    for (auto& p : programs) p.us.push_back(runOnceUs(p.launch));
  }
  double base = median(programs[0].us);
  std::printf("tools: whole-process run time, median of %d runs each\n", runs);
  bool within = true;
  for (const auto& p : programs) {
    double m = median(p.us);
    double ratio = m / base;
    if (&p != &programs[0] && ratio > 2.0) within = false;
    std::printf("  %-10s %9.1f us  %5.2fx /bin/true\n", p.label, m, ratio);
    std::string name = std::string("tools.") + (&p == &programs[0] ? "bin_true" : p.label);
    benchLine(name.c_str(), m, "us", &p == &programs[0] ? "-" : (ratio <= 2.0 ? "met" : "MISSED"),
              &p == &programs[0] ? "floor"
                                 : "<=2x/bin/true (" + std::to_string(ratio).substr(0, 4) + "x)");
  }
  std::printf("  target: HUEPUSH and HUEDUMP at most 2x /bin/true: %s\n",
              within ? "met" : "NOT met");
  return 0;
}
