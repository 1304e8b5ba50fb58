#pragma once
// The texts a program shows its caller or the sysop. Each program keeps its own in one header
// and lists them in one table of ProgramText; the sysop's guide quotes each of them, and its
// tests hold the guide to the table. A text's variable parts stand in braces, each named with
// the word the guide uses for it ("Your colors could not be stored (code {N})."): fillText puts
// the values in, guideForm gives the text as the guide quotes it.

#include <initializer_list>
#include <string>
#include <string_view>

namespace platform {

// Where the guide gives a text.
enum class TextUse {
  kMessage,    // a message: a row of the program's table of messages quotes it
  kDetail,     // a part of a message (a reason, a kind): the program's table of messages quotes it
  kLogEnding,  // how a run ended in HUEWARD.LOG: the guide's list of endings quotes it
};

// The causes a message may be given with (withCause in platform/error_codes.h), as the guide
// quotes them.
enum class TextCause {
  kNone,              // as it stands
  kOrOutOfResources,  // as it stands, or with the cause out of file handles or memory:
                      // "...: too many open files (code 4)."
  kOutOfResources,    // only with the cause out of file handles or memory
  kAny,               // only with a cause, any code: "...: MEANING (code N)."
};

struct ProgramText {
  std::string_view text;
  TextUse use = TextUse::kMessage;
  TextCause cause = TextCause::kNone;
  // What the program writes before the text, its own variable parts in braces too.
  std::string_view prefix = {};
};

// The text with each part in braces replaced by the next of values, in order; a part without a
// value is left empty.
std::string fillText(std::string_view text, std::initializer_list<std::string_view> values);

// The text as the guide quotes it: the braces around its parts dropped, its line ends and edge
// blanks cut off.
std::string guideForm(std::string_view text);

}  // namespace platform
