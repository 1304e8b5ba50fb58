#pragma once
// The figures of make bench: one "BENCH name value unit verdict target" line each, which
// hue-bench-summary tabulates, and the median of repeated measurements.

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace hue_bench {

// The floor of ESC to the colors stored: the hand-off line's own pipeline with a program
// behind it that does nothing (the shell, echo and the pipe, which no HUEPUSH can go below),
// run by /bin/sh -c in the same run as the road; the road's target is kRoadTarget times it.
inline constexpr const char* kPipelineFloor = "echo 7 15 1 11 14 10 12 13 12 3 14 | /bin/true";
inline constexpr double kRoadTarget = 1.2;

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
