#pragma once
// HUEWARD.LOG, the sysop's record of runs: when the file exists in the program's directory
// (found as the package's other files are, in any case of letters; the programs never create
// it), HUEWARD and HUELOAD add one line to it at the end of every run, however the run ends:
//
//   2026-12-22T21:14:03 node 3 HUEWARD "NIGHT OWL" saved and handed off (125 s)
//
// the local date and time of the end, the node (- when the program has none), the program,
// the caller's name as stored, how the run ended and the seconds it took. The line goes to the
// file in one append, so that many nodes ending at once leave whole lines, and the file is
// opened and closed for it, so that it can be rotated at any time. A log that cannot be
// written is left alone: it never changes how a run ends or its exit code.
//
// How the run ended comes from the end of the run (platform::RunEnd): the exit code, the kind
// of ending and the message the end gave. An end from anywhere joins the log by giving its
// message to ProgramEnd::halt (an error end passes the message it showed), or to
// ProgramEnd::setMessage before its run function returns.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "platform/platform.h"

namespace common {

inline constexpr const char* kRunLogName = "HUEWARD.LOG";

// What one run's line says.
struct RunLogEntry {
  platform::DosDate date{};  // local, at the end of the run
  platform::DosTime time{};
  std::optional<int> node;  // none for a program that has no node
  std::string program;
  std::string name;     // the caller's name as stored; empty when the run had none
  std::string ending;   // how the run ended
  int64_t seconds = 0;  // elapsed time: a setting of the system clock does not change it
};

// The line, ended by a line feed. The name stands in double quotes, a '"', '\' or '^' in it
// preceded by '\'; in the name and the ending a control character shows as ^X (^@ to ^_, ^?)
// and a byte from 128 up as its code page 437 character in UTF-8, so that every line is one
// line of text and the name can be read back: two names never give the same text.
std::string runLogLine(const RunLogEntry& entry);

// How a run ended, in the log's words: the message its end gave, on one line, for exit code 0;
// "error, exit code N" and the message after a colon for any other code; a fatal error end
// is "error, exit code N: run-time error". An end without a message is "ended".
std::string runEnding(const platform::RunEnd& end);

// Which ends of a run get a line.
enum class RunLogEnds {
  kEvery,
  // Only an end that gave a message (or the fatal error end): for a program that hands its
  // process over to another, which logs its own run, so that only its refusals are lines.
  kWithReason,
};

// The log of one run. Made at the start of the run function: it reads the clock and adds an
// exit handler to p.end that appends the run's line to HUEWARD.LOG in the program's
// directory, after the exit handlers added later have run.
class RunLog {
 public:
  RunLog(platform::Platform& p, std::string_view program, RunLogEnds ends = RunLogEnds::kEvery);
  // The caller, once known: the name as stored, and the node.
  void setCaller(std::string_view name, std::optional<int> node = std::nullopt);

 private:
  struct Run;
  std::shared_ptr<Run> run_;
};

}  // namespace common
