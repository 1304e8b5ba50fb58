#include "door/door.h"

#include "common/door_config.h"
#include "common/out_of_memory.h"
#include "common/run_log.h"
#include "common/user_file.h"
#include "common/user_record.h"
#include "door/door_end.h"
#include "door/door_state.h"
#include "door/editor_loop.h"
#include "door/editor_screen.h"
#include "door/options.h"
#include "door/status_clock.h"

namespace door {

namespace {

constexpr const char* kSyntaxLines[] = {
    "Syntax:\n\n",
    "  HUEWARD /U%U /A%A /F%F /O%O /T%T /M%M\n\n",
    "These options default to SYSOP, 255, 255, 0, 1440,\n",
    "and 1440.  They're mainly used for the sysop status-bar\n",
    "at the bottom of the screen, but all except the /O and\n",
    "/F parameters are REQUIRED for things other than the\n",
    "status line.\n\n",
    "Optional Parameters:\n\n",
    "  /X - RESET DATA FILES!!  THIS WILL DESTROY CURRENT USER DATA.\n\n",
    "  /In - End the door after n minutes without a key (default 5, /I0 never).\n\n",
};

void printSyntax(platform::Machine& machine) {
  machine.writeOutput(std::string("(Version ") + kVersion + ")\n");
  for (const char* line : kSyntaxLines) machine.writeOutput(line);
}

}  // namespace

int runDoor(platform::Platform& p, const std::vector<std::string>& args) {
  common::installOutOfMemoryEnd(p);
  common::RunLog log(p, "HUEWARD");
  DoorState s(p);
  if (!common::loadProgramSetup(p, s.paths, s.config)) return 1;
  std::string refusal;
  DoorAction action = parseDoorOptions(args, s.caller, refusal);
  log.setCaller(s.caller.userName, s.caller.nodeNumber);
  switch (action) {
    case DoorAction::kRefused:
      // Nothing is written or handed off: the sysop reads why on standard error.
      p.machine.writeError(refusal + "\n");
      p.end.setMessage(refusal);
      return 1;
    case DoorAction::kReset: {
      int code = common::resetUserFile(p, s.paths.userFilePath);
      // A reset that failed has given its message as the reason.
      if (code == 0) p.end.setMessage("user file reset (/X)");
      return code;
    }
    case DoorAction::kHelp:
      printSyntax(p.machine);
      p.end.setMessage("syntax shown");
      return 0;
    case DoorAction::kProceed:
      break;
  }
  drawStatusLine(s);
  switch (common::findUserRecord(p, s.paths.userFilePath, s.caller.userName, s.record,
                                 s.recordCount, common::UserFileUse::kLookUpAndSave)) {
    case common::Lookup::kFound:
      break;
    case common::Lookup::kNotFound:
      common::startNewRecord(s.record, s.caller.userName, s.config);
      s.recordCount = static_cast<int16_t>(s.recordCount + 1);
      break;
    case common::Lookup::kGone:
      // The caller left while another node held the user file: nothing was chosen, so
      // nothing is saved.
      return endDoor(s, DoorEnd::kGoneAtLookup);
  }
  s.lastTick = p.clock.elapsedSeconds();
  // A caller on a slow line gets the menu first: the item rows and the key hints before the help
  // box and the heading.
  p.display.sendFirst(platform::rowRange(9, 19) | platform::rowRange(22, 22));
  p.console.clrScr();
  paintEditor(s, PaintFull);
  return endDoor(s, editorLoop(s));
}

}  // namespace door
