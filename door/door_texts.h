#pragma once
// Every text HUEWARD shows its caller or the sysop, in one place: its messages, its syntax text,
// and its words for how a run ended in HUEWARD.LOG; kDoorTexts lists them with the common
// store's that the door shows too, and the sysop's guide quotes each of them (its tests walk the
// table). The editor screen's own words are its layout's (editor_screen.cc, logo.cc).

#include <string_view>

#include "common/common_texts.h"
#include "door/version.h"
#include "platform/error_codes.h"
#include "platform/texts.h"

namespace door {

// The syntax text, for /?, after "(Version N.N)".
inline constexpr std::string_view kVersionLine = "(Version {VERSION})\n";
inline constexpr std::string_view kSyntaxLines[] = {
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

// The refusals of a command line, for standard error: /X with any other word than /?, and an
// option with a value given more than once (its letter).
inline constexpr std::string_view kResetNotAlone =
    "/X was given with other words: nothing was reset.";
inline constexpr std::string_view kRepeatedOption =
    "/{L} was given more than once: the door did not start.";

// The caller's screen: the idle warning on row 24, the two messages the door ends with in the
// cleared working window (the idle minutes, "minute" or "minutes"), and the line of a hand-off
// that did not store the colors (the interpreter's status).
inline constexpr std::string_view kIdleWarning =
    "Press a key within a minute, or the door will end.";
inline constexpr std::string_view kTimeLimitReached = "Time limit reached!";
inline constexpr std::string_view kIdleEnd = "No key for {N} {minutes}: the door ends.";
inline constexpr std::string_view kHandOffFailed = "Your colors could not be stored (code {N}).";

// How HUEWARD.LOG says a run ended.
inline constexpr std::string_view kEndingHandedOff = "saved and handed off";
inline constexpr std::string_view kEndingHandOffFailed = "saved, hand-off failed with code {N}";
inline constexpr std::string_view kEndingTimeLimit = "time limit";
inline constexpr std::string_view kEndingIdle = "idle";
inline constexpr std::string_view kEndingCallerGone = "caller gone";
inline constexpr std::string_view kEndingGoneAtLookup = "caller gone, nothing saved";
inline constexpr std::string_view kEndingReset = "user file reset (/X)";
inline constexpr std::string_view kEndingSyntax = "syntax shown";

// Every text the door shows, but the syntax text.
inline constexpr platform::ProgramText kDoorTexts[] = {
    {common::kProgramDirectoryTooLongLine},
    {common::kConfigMissing},
    {common::kConfigMissingSecond},
    {common::kConfigNotOpened, platform::TextUse::kMessage, platform::TextCause::kOutOfResources},
    {platform::kOutOfMemoryLine},
    {kResetNotAlone},
    {kRepeatedOption},
    {common::kUserFileCannotOpen, platform::TextUse::kMessage,
     platform::TextCause::kOrOutOfResources},
    {common::kUserFileCannotRead, platform::TextUse::kMessage, platform::TextCause::kAny},
    {common::kUserFileLocked},
    {common::kUserFileCannotCreate, platform::TextUse::kMessage,
     platform::TextCause::kOrOutOfResources},
    {common::kSaveLocked},
    {common::kSaveFailed},
    {common::kUserFileFull},
    {kIdleWarning},
    {kTimeLimitReached},
    {kIdleEnd},
    {kHandOffFailed},
    {kEndingHandedOff, platform::TextUse::kLogEnding},
    {kEndingHandOffFailed, platform::TextUse::kLogEnding},
    {kEndingTimeLimit, platform::TextUse::kLogEnding},
    {kEndingIdle, platform::TextUse::kLogEnding},
    {kEndingCallerGone, platform::TextUse::kLogEnding},
    {kEndingGoneAtLookup, platform::TextUse::kLogEnding},
    {kEndingReset, platform::TextUse::kLogEnding},
    {kEndingSyntax, platform::TextUse::kLogEnding},
    {common::kEndingSaidNothing, platform::TextUse::kLogEnding},
    {common::kEndingError, platform::TextUse::kLogEnding},
};

}  // namespace door
