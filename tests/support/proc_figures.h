#pragma once
// What Linux's /proc says of a running process, for the tests and benchmarks that watch a
// program's processor time, memory, wake-ups, state and open files; and the wait for such a
// state to come.

#include <sys/types.h>

#include <functional>
#include <string>
#include <string_view>

namespace hue_test_support {

// The processor time (user and system) the process has used so far, in seconds; -1 when it
// cannot be read.
double cpuSeconds(pid_t pid);
// The number after key in /proc/PID/status ("VmRSS:", "voluntary_ctxt_switches:"); -1 when
// there is none.
long statusValue(pid_t pid, std::string_view key);
// The state letter of /proc/PID/stat ('R', 'S', 'T', 'Z' ...); '?' when it cannot be read.
char processState(pid_t pid);
// Whether one of the process's descriptors is open on the file at path.
bool hasOpen(pid_t pid, const std::string& path);

// Asks done() every few milliseconds until it holds (true) or guard_ms have passed (false): a
// state of another process waited for, never assumed after a pause.
bool waitUntil(const std::function<bool()>& done, int guard_ms = 20'000);

}  // namespace hue_test_support
