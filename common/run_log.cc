#include "common/run_log.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <span>

#include "common/common_texts.h"
#include "platform/ascii.h"
#include "platform/cp437.h"
#include "platform/texts.h"

namespace common {

namespace {

// Text from outside as one line of the log: control characters as ^X, bytes from 128 up as
// their code page 437 characters; in quotes, '"', '\' and '^' preceded by '\', so that two
// names never give the same text.
void appendLogText(std::string& out, std::string_view text, bool quoted) {
  for (char c : text) {
    auto byte = static_cast<uint8_t>(c);
    if (platform::isAsciiControl(c)) {
      platform::appendCaretNotation(out, c);
    } else if (byte >= 0x80) {
      out += platform::cp437ToUtf8(byte);
    } else {
      if (quoted && (c == '"' || c == '\\' || c == '^')) out += '\\';
      out += c;
    }
  }
}

// A message as the programs show it ("...\n\r", maybe on two lines) as one line: each run of
// line ends one blank, none at either end.
std::string oneLine(std::string_view message) {
  std::string out;
  bool gap = false;
  for (char c : message) {
    if (c == '\n' || c == '\r') {
      gap = !out.empty();
      continue;
    }
    if (gap) out += ' ';
    gap = false;
    out += c;
  }
  return out;
}

// The clock a run's seconds are counted on: read at its start and at its end. Elapsed time,
// which a setting of the system clock does not move.
int64_t runClockSeconds(platform::Platform& p) {
  return p.clock.elapsedSeconds();
}

}  // namespace

std::string runLogLine(const RunLogEntry& e) {
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "%04u-%02u-%02uT%02u:%02u:%02u node ", e.date.year,
                e.date.month, e.date.day, e.time.hour, e.time.minute, e.time.second);
  std::string line = stamp;
  line += e.node ? std::to_string(*e.node) : std::string("-");
  line += ' ';
  line += e.program;
  line += " \"";
  appendLogText(line, e.name, true);
  line += "\" ";
  appendLogText(line, e.ending, false);
  line += " (" + std::to_string(e.seconds) + " s)\n";
  return line;
}

std::string runEnding(const platform::RunEnd& end) {
  const bool fatal = end.kind == platform::EndKind::kRuntimeError;
  std::string why = fatal ? std::string(kEndingRuntimeError) : oneLine(end.message);
  if (end.exit_code == 0 && !fatal) return why.empty() ? std::string(kEndingSaidNothing) : why;
  std::string out = platform::fillText(kEndingError, {std::to_string(end.exit_code)});
  if (!why.empty()) out += ": " + why;
  return out;
}

struct RunLog::Run {
  std::string program;
  std::string path;
  RunLogEnds ends = RunLogEnds::kEvery;
  int64_t start_seconds = 0;
  std::string name;
  std::optional<int> node;

  // The line appended, when the log is there; nothing it meets ends the program.
  void append(platform::Platform& p, const platform::RunEnd& end) const {
    if (ends == RunLogEnds::kWithReason && end.message.empty() &&
        end.kind != platform::EndKind::kRuntimeError) {
      return;
    }
    RunLogEntry e;
    e.date = p.clock.dosDate();
    e.time = p.clock.dosTime();
    platform::DosDate after = p.clock.dosDate();
    if (!(after == e.date)) {  // midnight passed between the two readings
      e.date = after;
      e.time = p.clock.dosTime();
    }
    e.seconds = std::max<int64_t>(0, runClockSeconds(p) - start_seconds);
    e.node = node;
    e.program = program;
    e.name = name;
    e.ending = runEnding(end);
    std::string line = runLogLine(e);
    // Whether the line went in is not looked at: no log, a log that cannot be written and a
    // full disk all leave the run's end as it was.
    p.files.appendToFile(
        path, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(line.data()), line.size()));
  }
};

RunLog::RunLog(platform::Platform& p, std::string_view program, RunLogEnds ends)
    : run_(std::make_shared<Run>()) {
  run_->program = std::string(program);
  run_->ends = ends;
  run_->path = p.machine.programDirectory() + kRunLogName;
  run_->start_seconds = runClockSeconds(p);
  // Made first in a run function, it is the first handler added and so runs last, and it
  // sees the exit code the program really ends with. The handler holds the run, which
  // outlives the run function that made this log.
  p.end.addExitHandler([&p, run = run_](const platform::RunEnd& end) {
    try {
      run->append(p, end);
    } catch (const std::exception&) {
      // Out of memory for one line: the run's end stays as it was.
    }
  });
}

void RunLog::setCaller(std::string_view name, std::optional<int> node) {
  run_->name = std::string(name);
  run_->node = node;
}

}  // namespace common
