#pragma once
// Every text HUELOAD shows the sysop, in one place: its messages, its syntax text, and its words
// for how a run ended in HUEWARD.LOG; kLoaderTexts lists them with the common store's that the
// loader shows too, and the sysop's guide quotes each of them (its tests walk the table).

#include <string_view>

#include "common/common_texts.h"
#include "platform/error_codes.h"
#include "platform/texts.h"

namespace loader {

// The syntax text, on standard error, for /? and after kNotEnoughArguments.
inline constexpr std::string_view kSyntaxLines[] = {
    "Syntax:\n",
    "  hueload USER_NAME\n",
    "  hueload /?\n",
    "  hueload /R\n",
};
inline constexpr std::string_view kNotEnoughArguments = "Not enough arguments!\n\n";

// On the console before the hand-off: the caller's colors (or the defaults for a caller not on
// file), or the defaults for /R.
inline constexpr std::string_view kUpdating = "Updating colors...\n\r";
inline constexpr std::string_view kResetting = "Resetting colors...\n\r";

// A hand-off line too long for the command interpreter: nothing is run.
inline constexpr std::string_view kLineTooLong =
    "Colors not stored: the command line for HUEPUSH would be longer than 123 characters.\n";

// How HUEWARD.LOG says a run ended: the colors handed off, and in place of " handed off" when
// HUEPUSH did not store them, the failure with the interpreter's status.
inline constexpr std::string_view kEndingColors = "colors handed off";
inline constexpr std::string_view kEndingNotFound = "not found, defaults handed off";
inline constexpr std::string_view kEndingDefaults = "defaults handed off";
inline constexpr std::string_view kHandedOff = " handed off";
inline constexpr std::string_view kEndingHandOffFailed = ": hand-off failed with code {N}";
inline constexpr std::string_view kEndingNoArguments = "no arguments, syntax shown";
inline constexpr std::string_view kEndingSyntax = "syntax shown";

// Every text the loader shows, but the syntax text.
inline constexpr platform::ProgramText kLoaderTexts[] = {
    {kUpdating},
    {kResetting},
    {kNotEnoughArguments},
    {common::kProgramDirectoryTooLongLine},
    {common::kConfigMissing},
    {common::kConfigMissingSecond},
    {common::kConfigNotOpened, platform::TextUse::kMessage, platform::TextCause::kOutOfResources},
    {platform::kOutOfMemoryLine},
    {common::kUserFileCannotOpen, platform::TextUse::kMessage,
     platform::TextCause::kOrOutOfResources},
    {common::kUserFileCannotRead, platform::TextUse::kMessage, platform::TextCause::kAny},
    {common::kUserFileLocked},
    {kLineTooLong},
    {kEndingColors, platform::TextUse::kLogEnding},
    {kEndingNotFound, platform::TextUse::kLogEnding},
    {kEndingDefaults, platform::TextUse::kLogEnding},
    {kEndingHandOffFailed, platform::TextUse::kLogEnding},
    {kEndingNoArguments, platform::TextUse::kLogEnding},
    {kEndingSyntax, platform::TextUse::kLogEnding},
    {common::kEndingSaidNothing, platform::TextUse::kLogEnding},
    {common::kEndingError, platform::TextUse::kLogEnding},
};

}  // namespace loader
