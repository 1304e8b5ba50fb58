#pragma once
// The texts of the door common store, which HUEWARD and HUELOAD both show: the start-up's
// refusals, the user file's ends, and the words of HUEWARD.LOG's endings that every run shares.
// Each program lists them in its own table of texts (door/door_texts.h, loader/loader_texts.h).
// Texts shown on the console end their lines with "\n\r", those on standard error with "\n".

#include <string_view>

#include "common/door_types.h"

namespace common {

// The program directory is longer than the paths built from it allow: its path follows.
inline constexpr std::string_view kProgramDirectoryTooLong =
    "Program directory too long (at most 68 characters)";
inline constexpr std::string_view kProgramDirectoryTooLongLine =
    "Program directory too long (at most 68 characters): {DIR}\n";
static_assert(kMaxPath - 11 == 68, "the refusal names the longest program directory");

// HUEWARD.CFG missing or too short (two lines), or not opened for want of handles or memory
// (with its cause).
inline constexpr std::string_view kConfigMissing = "Cannot open HUEWARD.CFG file, or not enough\n";
inline constexpr std::string_view kConfigMissingSecond = "lines in file.\n";
inline constexpr std::string_view kConfigNotOpened = "Cannot open HUEWARD.CFG file.\n";

// The ends of the lookup and the save.
inline constexpr std::string_view kUserFileCannotOpen = "Unable to open user data file.\n\r";
inline constexpr std::string_view kUserFileCannotRead = "Unable to read user data file.\n\r";
inline constexpr std::string_view kUserFileLocked =
    "User data file is locked by another program.\n\r";
inline constexpr std::string_view kSaveFailed =
    "Unable to save your colors in the user data file.\n\r";
inline constexpr std::string_view kSaveLocked =
    "User data file is locked by another program: your colors were not saved.\n\r";
inline constexpr std::string_view kUserFileFull =
    "User data file is full (32767 callers): your colors were not saved.\n\r";
// /X could not make the file.
inline constexpr std::string_view kUserFileCannotCreate =
    "Unable to open user file for writing.\n\r";

// How HUEWARD.LOG words a run's end where the program's own words do not: an end that said
// nothing, one with another exit code than 0 (the message follows after ": "), the fatal
// run-time error end.
inline constexpr std::string_view kEndingSaidNothing = "ended";
inline constexpr std::string_view kEndingError = "error, exit code {N}";
inline constexpr std::string_view kEndingRuntimeError = "run-time error";

}  // namespace common
