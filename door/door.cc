#include "door/door.h"

#include "common/door_config.h"
#include "common/out_of_memory.h"
#include "common/run_log.h"
#include "common/user_file.h"
#include "common/user_record.h"
#include "door/door_end.h"
#include "door/door_state.h"
#include "door/door_texts.h"
#include "door/editor_loop.h"
#include "door/editor_screen.h"
#include "door/options.h"
#include "door/status_clock.h"

namespace door {

namespace {

void printSyntax(platform::Machine& machine) {
  machine.writeOutput(platform::fillText(kVersionLine, {kVersion}));
  for (std::string_view line : kSyntaxLines) machine.writeOutput(line);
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
      if (code == 0) p.end.setMessage(kEndingReset);
      return code;
    }
    case DoorAction::kHelp:
      printSyntax(p.machine);
      p.end.setMessage(kEndingSyntax);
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
  p.display.sendFirst(kMenuRows);
  p.console.clrScr();
  paintEditor(s, PaintFull);
  return endDoor(s, editorLoop(s));
}

}  // namespace door
