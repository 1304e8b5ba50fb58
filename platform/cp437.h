#pragma once
// Code page 437, the PC's character set, as Unicode: what each byte of the text screen shows.
// Bytes 0x01-0x1F and 0x7F are the PC's glyphs (smiley, card suits, arrows, house), not control
// characters, because a screen cell always shows a glyph.

#include <cstdint>
#include <string>

namespace platform {

// The Unicode code point a screen cell holding this byte shows. Byte 0 shows as a blank.
char32_t cp437ToUnicode(uint8_t byte);

// A byte that a terminal working in code page 437 shows as a glyph close to that of the cell:
// the glyph bytes 0x00-0x1F and 0x7F are control characters on such a terminal (0x1B would
// start an escape sequence), so they are replaced by a printable look-alike.
uint8_t cp437Printable(uint8_t byte);

// Appends the UTF-8 encoding of a code point (invalid ones as U+FFFD).
void appendUtf8(std::string& out, char32_t code_point);

// The UTF-8 bytes of one cell's glyph.
std::string cp437ToUtf8(uint8_t byte);

}  // namespace platform
