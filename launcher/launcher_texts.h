#pragma once
// Every text hueward-door shows the sysop or a caller, in one place: its refusals (one line on
// standard error after "hueward-door: "), the reader's words for a drop file it refuses, the
// line a caller without ANSI gets, and its words for a refusal in HUEWARD.LOG; kLauncherTexts
// lists them, and the sysop's guide quotes each of them (its tests walk the table). The words
// for each line of a drop file are its format's row (drop_file.h), the usage text
// launcher_options.cc's.

#include <string_view>

#include "platform/texts.h"

namespace launcher {

inline constexpr std::string_view kProgram = "hueward-door";

// The launcher's command line.
inline constexpr std::string_view kNoDropFile = "no drop file given";
inline constexpr std::string_view kUnknownOption = "unknown option {WORD}";
inline constexpr std::string_view kIdleNeedsMinutes = "--idle needs a number of minutes";
inline constexpr std::string_view kIdleMinutesRefused =
    "--idle takes a whole number of minutes from 0 to 32767, not \"{WORD}\"";

// The drop file: its name, its read and why (the system's words), then what its lines hold.
inline constexpr std::string_view kFormatUnknown =
    "cannot tell the format of the drop file {PATH} from its name ({FORMATS}, in any case)";
inline constexpr std::string_view kCannotRead = "cannot read the drop file {PATH}: {REASON}";
inline constexpr std::string_view kReasonNotFound = "No such file or directory";
inline constexpr std::string_view kReasonNotADirectory = "Not a directory";
inline constexpr std::string_view kReasonTooManyOpenFiles = "Too many open files";
inline constexpr std::string_view kReasonNoMemory = "Cannot allocate memory";
inline constexpr std::string_view kReasonReadFault = "Input/output error";
inline constexpr std::string_view kReasonLocked = "locked by another program";
inline constexpr std::string_view kReasonNotRegular = "not a regular file";
inline constexpr std::string_view kReasonDirectory = "Is a directory";
inline constexpr std::string_view kReasonPermission = "Permission denied";
inline constexpr std::string_view kReasonOtherCode = "{MEANING} (code {N})";
// What the reader refuses in the file's lines (DoorArgs::error), after kRefusedFile.
inline constexpr std::string_view kRefusedFile = "drop file {PATH}: ";
inline constexpr std::string_view kLineTooLong =
    "the file is too long: line {M} ({FIELD}) does not end within its first 65536 bytes";
inline constexpr std::string_view kUnusedLineTooLong =
    "the file is too long: line {M} does not end within its first 65536 bytes";
inline constexpr std::string_view kFileShort =
    "the file is short: it has {N} {lines}, and line {M} ({FIELD}) is missing";
inline constexpr std::string_view kControlCharacter =
    "line {M} ({FIELD}) holds a control character (^{X})";
inline constexpr std::string_view kFieldEmpty = "line {M} ({FIELD}) is empty";
inline constexpr std::string_view kNotAWholeNumber =
    "line {M} ({FIELD}) is not a whole number: \"{TEXT}\"";
inline constexpr std::string_view kSerialPort =
    "line {M} (the comm type) is 1, a serial port, which hueward-door cannot take over; set the "
    "door up with the caller on standard input and output (comm type 0) or on a socket (comm "
    "type 2)";
inline constexpr std::string_view kUnknownCommType =
    "line {M} (the comm type) is \"{TEXT}\", not 0 (local), 1 (serial) or 2 (telnet)";

// The socket a drop file names for the caller: not open, open as something else, or a socket
// that is no caller's connection (each kind in a word); or the system refused to make it the
// door's standard input and output (its words).
inline constexpr std::string_view kHandleNotOpen =
    "line {M} (the socket handle) is {N}, which is not an open handle of this process";
inline constexpr std::string_view kHandleNotASocket =
    "line {M} (the socket handle) is {N}, {KIND}, not a socket";
inline constexpr std::string_view kHandleNoCaller =
    "line {M} (the socket handle) is {N}, {KIND}, not a caller's connection";
inline constexpr std::string_view kKindListeningSocket = "a listening socket";
inline constexpr std::string_view kKindUnconnectedSocket = "an unconnected socket";
inline constexpr std::string_view kKindDatagramSocket = "a datagram socket";
inline constexpr std::string_view kKindOtherSocket = "a socket that is no stream";
inline constexpr std::string_view kKindFile = "a file";
inline constexpr std::string_view kKindDirectory = "a directory";
inline constexpr std::string_view kKindPipe = "a pipe";
inline constexpr std::string_view kKindTerminal = "a terminal";
inline constexpr std::string_view kKindCharacterDevice = "a character device";
inline constexpr std::string_view kKindBlockDevice = "a block device";
inline constexpr std::string_view kKindOther = "something else";
inline constexpr std::string_view kCannotTakeLine =
    "cannot make handle {N} the door's standard input and output: {REASON}";

// The door's start: its environment and the hand-over, with the system's words.
inline constexpr std::string_view kCannotSetLines = "cannot set LINES: {REASON}";
inline constexpr std::string_view kCannotSetLocale = "cannot set LC_ALL: {REASON}";
inline constexpr std::string_view kCannotStart = "cannot start {DIR/}HUEWARD: {REASON}";

// Told to a caller whose terminal has no ANSI, on the caller's line; the door is not started.
inline constexpr std::string_view kNoAnsiMessage =
    "HUEWARD needs an ANSI terminal. Your colors are unchanged.\r\n";
// How HUEWARD.LOG says that run ended.
inline constexpr std::string_view kNoAnsiEnding = "no ANSI terminal, door not started";

// The launcher's line when memory runs out, on standard error, with exit status 1.
inline constexpr std::string_view kOutOfMemory = "out of memory (code 8)";
inline constexpr std::string_view kOutOfMemoryLine = "hueward-door: out of memory (code 8)\n";

// Every text the launcher shows, but the usage text: as a refusal's line gives it after
// "hueward-door: ".
inline constexpr platform::ProgramText kLauncherTexts[] = {
    {kNoDropFile},
    {kUnknownOption},
    {kIdleNeedsMinutes},
    {kIdleMinutesRefused},
    {kFormatUnknown},
    {kCannotRead},
    {kReasonNotFound, platform::TextUse::kDetail},
    {kReasonNotADirectory, platform::TextUse::kDetail},
    {kReasonTooManyOpenFiles, platform::TextUse::kDetail},
    {kReasonNoMemory, platform::TextUse::kDetail},
    {kReasonReadFault, platform::TextUse::kDetail},
    {kReasonLocked, platform::TextUse::kDetail},
    {kReasonNotRegular, platform::TextUse::kDetail},
    {kReasonDirectory, platform::TextUse::kDetail},
    {kReasonPermission, platform::TextUse::kDetail},
    {kLineTooLong, platform::TextUse::kMessage, platform::TextCause::kNone, kRefusedFile},
    {kUnusedLineTooLong, platform::TextUse::kMessage, platform::TextCause::kNone, kRefusedFile},
    {kFileShort, platform::TextUse::kMessage, platform::TextCause::kNone, kRefusedFile},
    {kControlCharacter, platform::TextUse::kMessage, platform::TextCause::kNone, kRefusedFile},
    {kFieldEmpty, platform::TextUse::kMessage, platform::TextCause::kNone, kRefusedFile},
    {kNotAWholeNumber, platform::TextUse::kMessage, platform::TextCause::kNone, kRefusedFile},
    {kSerialPort, platform::TextUse::kMessage, platform::TextCause::kNone, kRefusedFile},
    {kUnknownCommType, platform::TextUse::kMessage, platform::TextCause::kNone, kRefusedFile},
    {kHandleNotOpen, platform::TextUse::kMessage, platform::TextCause::kNone, kRefusedFile},
    {kHandleNotASocket, platform::TextUse::kMessage, platform::TextCause::kNone, kRefusedFile},
    {kHandleNoCaller, platform::TextUse::kMessage, platform::TextCause::kNone, kRefusedFile},
    {kKindListeningSocket, platform::TextUse::kDetail},
    {kKindUnconnectedSocket, platform::TextUse::kDetail},
    {kKindDatagramSocket, platform::TextUse::kDetail},
    {kKindOtherSocket, platform::TextUse::kDetail},
    {kKindFile, platform::TextUse::kDetail},
    {kKindDirectory, platform::TextUse::kDetail},
    {kKindPipe, platform::TextUse::kDetail},
    {kKindTerminal, platform::TextUse::kDetail},
    {kKindCharacterDevice, platform::TextUse::kDetail},
    {kKindBlockDevice, platform::TextUse::kDetail},
    {kKindOther, platform::TextUse::kDetail},
    {kCannotTakeLine, platform::TextUse::kMessage, platform::TextCause::kNone, kRefusedFile},
    {kCannotSetLines},
    {kCannotSetLocale},
    {kCannotStart},
    {kNoAnsiMessage},
    {kOutOfMemory},
    {kNoAnsiEnding, platform::TextUse::kLogEnding},
};

}  // namespace launcher
