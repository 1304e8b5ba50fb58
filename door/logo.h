#pragma once
// The program's name in block letters for the help box: four rows, each a screen text with
// color codes covering columns 10 to 72 (one color per letter, a light-blue hyphen bar).

#include <array>
#include <string_view>

namespace door {

extern const std::array<std::string_view, 4> logoRows;

}  // namespace door
