#pragma once
// The figures of make bench: one "BENCH name value unit verdict target" line each, which
// hue-bench-summary tabulates, and the median of repeated measurements.

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace hue_bench {

inline void benchLine(const char* name, double value, const char* unit, const char* verdict,
                      const std::string& target) {
  std::printf("BENCH %s %.6g %s %s %s\n", name, value, unit, verdict, target.c_str());
}

inline void benchLine(const char* name, double value, const char* unit, bool met,
                      const std::string& target) {
  benchLine(name, value, unit, met ? "met" : "MISSED", target);
}

// The middle value (the upper one of an even count); -1 when there is none.
inline double median(std::vector<double> v) {
  if (v.empty()) return -1;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace hue_bench
