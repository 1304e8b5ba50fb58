#pragma once
// The two command-line helpers the door and the loader share: the user-name normaliser and the
// option finder, and the 16-bit decimal reader behind every number the two programs parse.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace common {

// Letters a to z upper-cased and every underscore turned into a space; nothing else changes.
std::string normaliseUserName(std::string_view name);

// Whether word is the option letter: it begins with '/' and its second character, upper-cased,
// is letter (an upper-case letter or '?'). Only the first two characters count.
bool isOption(std::string_view word, char letter);
// The index of the first argument after the program name (args[0]) that is the option letter;
// nothing when there is none.
std::optional<size_t> findOption(const std::vector<std::string>& args, char letter);
// How many arguments after the program name are the option letter.
size_t optionCount(const std::vector<std::string>& args, char letter);
// The value of the option at index: the argument after its first two characters.
std::string_view optionValue(const std::vector<std::string>& args, size_t index);

// Reads one decimal number at pos as the formatted input "%d" does: white space skipped, an
// optional sign, then digits up to the first non-digit. The low 16 bits of the value are kept,
// whatever its size. False (pos unchanged) when no digit is there.
bool scanDecimal16(std::string_view text, size_t& pos, int16_t& value);
// The number at the start of text, 0 when there are no digits.
int16_t decimalValue16(std::string_view text);

}  // namespace common
