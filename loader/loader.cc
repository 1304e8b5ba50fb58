#include "loader/loader.h"

#include "common/door_config.h"
#include "common/door_types.h"
#include "common/hand_off.h"
#include "common/options.h"
#include "common/out_of_memory.h"
#include "common/run_log.h"
#include "common/user_file.h"
#include "loader/loader_texts.h"
#include "platform/texts.h"

namespace loader {

namespace {

enum class Action { kMissingArgument, kReset, kHelp, kProceed };

void printSyntax(platform::Machine& machine) {
  for (std::string_view line : kSyntaxLines) machine.writeError(line);
}

// The first argument, whatever it is, becomes the user name; then /R anywhere, then /?.
Action parseLoaderArguments(const std::vector<std::string>& args, std::string& userName) {
  if (args.size() < 2) return Action::kMissingArgument;
  userName = common::normaliseUserName(args[1]);
  // A record's name field holds 40 characters; the door cuts longer names the same way.
  if (userName.size() > common::kNameField - 1) userName.resize(common::kNameField - 1);
  if (common::findOption(args, 'R')) return Action::kReset;
  if (common::findOption(args, '?')) return Action::kHelp;
  return Action::kProceed;
}

// The colors handed to HUEPUSH; what it does with them does not change the exit code (the
// run's log tells it), but a line too long for the command interpreter is not run at all, and
// the sysop is told. ending is the log's words for colors stored.
int handOff(platform::Platform& p, const std::array<int, common::kItemCount>& numbers,
            std::string_view commandPath, std::string_view ending) {
  int status = common::handOffColors(p, numbers, commandPath);
  if (status == common::kHandOffLineTooLong) {
    p.machine.writeError(kLineTooLong);
    p.end.setMessage(kLineTooLong);
    return 1;
  }
  std::string words(ending);
  if (status != 0) {
    words.replace(words.size() - kHandedOff.size(), kHandedOff.size(),
                  platform::fillText(kEndingHandOffFailed, {std::to_string(status)}));
  }
  p.end.setMessage(words);
  return 0;
}

}  // namespace

int runLoader(platform::Platform& p, const std::vector<std::string>& args) {
  common::installOutOfMemoryEnd(p);
  common::RunLog log(p, "HUELOAD");
  common::DoorPaths paths;
  common::DoorConfig config;
  if (!common::loadProgramSetup(p, paths, config)) return 1;

  std::string userName;
  switch (parseLoaderArguments(args, userName)) {
    case Action::kMissingArgument:
      p.machine.writeError(kNotEnoughArguments);
      printSyntax(p.machine);
      p.end.setMessage(kEndingNoArguments);
      return 0;
    case Action::kHelp:
      printSyntax(p.machine);
      p.end.setMessage(kEndingSyntax);
      return 0;
    case Action::kReset:
      p.console.write(kResetting);
      return handOff(p, common::handOffNumbers(config), paths.importCommandPath, kEndingDefaults);
    case Action::kProceed:
      break;
  }

  log.setCaller(userName);
  common::UserColorRecord record;
  int16_t recordCount = 0;
  common::Lookup lookup =
      common::findUserRecord(p, paths.userFilePath, userName, record, recordCount);
  // Standard input at its end, a hang-up or a stop signal while another program held the
  // user file: the loader has no caller to wait for and gives up as for a lock that never came.
  if (lookup == common::Lookup::kGone) common::userFileLockedEnd(p);
  bool found = lookup == common::Lookup::kFound;
  p.console.write(kUpdating);
  return handOff(p, found ? common::handOffNumbers(record) : common::handOffNumbers(config),
                 paths.importCommandPath, found ? kEndingColors : kEndingNotFound);
}

}  // namespace loader
