#include "tests/support/proc_figures.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace hue_test_support {

namespace {

// The fields of /proc/PID/stat after the command's name (which may hold blanks): the state
// first.
std::vector<std::string> statFields(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(in, line);
  std::vector<std::string> fields;
  size_t close = line.rfind(')');
  if (close == std::string::npos) return fields;
  std::istringstream rest(line.substr(close + 1));
  for (std::string field; rest >> field;) fields.push_back(field);
  return fields;
}

}  // namespace

double cpuSeconds(pid_t pid) {
  std::vector<std::string> f = statFields(pid);
  if (f.size() < 13) return -1;
  // utime and stime, in clock ticks.
  return static_cast<double>(std::atol(f[11].c_str()) + std::atol(f[12].c_str())) /
         static_cast<double>(::sysconf(_SC_CLK_TCK));
}

long statusValue(pid_t pid, std::string_view key) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with(key)) return std::atol(line.c_str() + key.size());
  }
  return -1;
}

char processState(pid_t pid) {
  std::vector<std::string> f = statFields(pid);
  return f.empty() || f[0].empty() ? '?' : f[0][0];
}

bool hasOpen(pid_t pid, const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path wanted = fs::weakly_canonical(path, ec);
  if (ec) return false;
  // A descriptor that closes while the directory is read is passed over.
  for (fs::directory_iterator it("/proc/" + std::to_string(pid) + "/fd", ec), end; !ec && it != end;
       it.increment(ec)) {
    std::error_code link_ec;
    fs::path target = fs::read_symlink(it->path(), link_ec);
    if (!link_ec && target == wanted) return true;
  }
  return false;
}

bool waitUntil(const std::function<bool()>& done, int guard_ms) {
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(guard_ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return done();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace hue_test_support
