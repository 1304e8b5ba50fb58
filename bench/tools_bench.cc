// Whole-process run time of HUEPUSH and HUEDUMP against /bin/true on the same machine, in one
// run: each program is started the same way (standard input a file, standard output
// /dev/null), many times in turn, and the medians are compared. Target: at most 2 times.

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double runOnceUs(const std::vector<std::string>& argv, const std::string& input_path,
                 const std::string& cwd) {
  auto start = Clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    int in = open(input_path.c_str(), O_RDONLY);
    int out = open("/dev/null", O_WRONLY);
    if (in < 0 || out < 0 || chdir(cwd.c_str()) != 0) _exit(126);
    dup2(in, 0);
    dup2(out, 1);
    dup2(out, 2);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  auto end = Clock::now();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "tools_bench: %s ended with status %d\n", argv[0].c_str(), status);
    std::exit(1);
  }
  return std::chrono::duration<double, std::micro>(end - start).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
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

  std::string dir = (std::filesystem::temp_directory_path() / "hue-bench-XXXXXX").string();
  if (!mkdtemp(dir.data())) return 1;
  std::string host = dir + "/bbs";
  std::string make = "'" + bin + "/hue-mkhost' --seed 1 --node-count 4 '" + host + "'";
  if (std::system(make.c_str()) != 0) return 1;
  std::string input = dir + "/colors.txt";
  std::ofstream(input) << "7 15 112 14 11 10 13 9 12 3 14\r\n";

  struct Program {
    const char* label;
    std::vector<std::string> argv;
    std::vector<double> us;
  };
  std::vector<Program> programs = {
      {"/bin/true", {"/bin/true", host}, {}},
      {"HUEPUSH", {bin + "/HUEPUSH", host}, {}},
      {"HUEDUMP", {bin + "/HUEDUMP", host}, {}},
  };
  for (auto& p : programs) runOnceUs(p.argv, input, dir);  // warm the caches
  // Interleaved, so that a change in the machine's load touches all three alike.
  for (int i = 0; i < runs; ++i) {
    for (auto& p : programs) p.us.push_back(runOnceUs(p.argv, input, dir));
  }
  double base = median(programs[0].us);
  std::printf("tools: whole-process run time, median of %d runs each\n", runs);
  bool within = true;
  for (const auto& p : programs) {
    double m = median(p.us);
    double ratio = m / base;
    if (&p != &programs[0] && ratio > 2.0) within = false;
    std::printf("  %-10s %9.1f us  %5.2fx /bin/true\n", p.label, m, ratio);
  }
  std::printf("  target: HUEPUSH and HUEDUMP at most 2x /bin/true: %s\n",
              within ? "met" : "NOT met");
  std::filesystem::remove_all(dir);
  return 0;
}
