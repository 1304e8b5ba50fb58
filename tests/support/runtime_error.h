#pragma once
// The fatal run-time error line a program ends with: "Runtime error NNN at SSSS:OOOO." and the
// line end. Two oracles, for two kinds of check.

#include <string_view>

namespace hue_test_support {

// The text is exactly the line: nothing before or after it.
bool isRuntimeErrorLine(std::string_view text, int code, std::string_view line_end = "\n");
// The text ends with the line (what came before it is not looked at).
bool endsWithRuntimeErrorLine(std::string_view text, int code, std::string_view line_end = "\n");

}  // namespace hue_test_support
