#include "tests/support/pty_program.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>

#include "tests/support/terminal_output.h"

namespace hue_test_support {

Launch PtyProgram::onPty(Launch launch, int rows, int cols) {
  if (!launch.pty) launch.pty = PtyLaunch{rows, cols, false};
  return launch;
}

PtyProgram::PtyProgram(Launch launch, int rows, int cols)
    : screen_(rows, cols), process_(onPty(std::move(launch), rows, cols)) {
  screen_.onAnswer([this](std::string_view answer) {
    if (answers_) process_.write(answer);
  });
}

bool PtyProgram::pump(int wait_ms) {
  std::string chunk;
  bool open = process_.readSome(chunk, wait_ms);
  if (!chunk.empty()) {
    screen_.feed(chunk);
    reads_.push_back({Clock::now(), process_.output().size()});
  }
  return open;
}

bool PtyProgram::pumpUntil(const std::function<bool()>& done, int guard_ms) {
  auto deadline = Clock::now() + std::chrono::milliseconds(guard_ms);
  while (!done()) {
    if (Clock::now() > deadline || !pump(50)) return done();
  }
  return true;
}

void PtyProgram::pumpQuiet(int quiet_ms) {
  for (;;) {
    int fd = process_.terminal();
    if (fd < 0) return;
    struct pollfd p = {fd, POLLIN, 0};
    if (::poll(&p, 1, quiet_ms) <= 0) return;
    if (!pump(0)) return;
  }
}

int PtyProgram::finish(int guard_ms) {
  pumpUntil([] { return false; }, guard_ms);
  // The terminal closes a moment before the process can be reaped.
  return process_.reap(guard_ms);
}

std::string PtyProgram::outputOffence() const {
  return terminalSessionOffence(output(), platform::Encoding::kUtf8,
                                std::min(screen_.rows(), platform::Screen::kRows),
                                std::min(screen_.cols(), platform::Screen::kColumns));
}

pid_t PtyProgram::foregroundGroup() const {
  return process_.terminal() >= 0 ? ::tcgetpgrp(process_.terminal()) : -1;
}

PtyProgram::Clock::time_point PtyProgram::timeOfByte(size_t offset) const {
  for (const auto& r : reads_) {
    if (r.end > offset) return r.at;
  }
  return Clock::now();
}

PtyProgram::Clock::time_point PtyProgram::timeOfNextRead(size_t offset) const {
  for (size_t i = 0; i + 1 < reads_.size(); ++i) {
    if (reads_[i].end > offset) return reads_[i + 1].at;
  }
  return Clock::now();
}

}  // namespace hue_test_support
