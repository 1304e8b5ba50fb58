/*
 * Turns a byte stream into numbers of one byte each, taking one run of characters above 32 at a
 * time. readNumber and skipLine look at the next byte through peek, which refills the buffer only
 * when it is empty, and consume it with take as a separate step. The byte that ends a run
 * therefore stays for the next call. parseNumberRun works on the collected run alone and needs no
 * stream.
 */
#include "tools/number_reader.h"

#include <algorithm>
#include <cstring>

namespace tools {

using platform::DosError;

DosError StringSource::read(std::span<uint8_t> buffer, size_t& got) {
  // position_ never passes the text's size, so the subtraction cannot wrap. Once the text is used
  // up n is 0, which signals the end.
  size_t n = std::min({buffer.size(), chunk_bytes_, text_.size() - position_});
  std::memcpy(buffer.data(), text_.data() + position_, n);
  position_ += n;
  got = n;
  return DosError::kNone;
}

namespace {

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool parseNumberRun(std::string_view run, uint8_t& value) {
  bool negative = false;
  if (!run.empty() && (run.front() == '+' || run.front() == '-')) {
    negative = run.front() == '-';
    run.remove_prefix(1);
  }
  if (run.empty()) return false;

  int64_t number = 0;
  if (run.front() == '$') {
    run.remove_prefix(1);
    if (run.empty()) return false;
    int significant = 0;
    for (char c : run) {
      int digit = hexDigit(c);
      if (digit < 0) return false;
      // Zeros before the first nonzero digit are not counted, so $0000000FF has two significant
      // digits. The cap of eight keeps number within 32 bits.
      if (number != 0 || digit != 0) ++significant;
      if (significant > 8) return false;
      number = number * 16 + digit;
    }
    if (negative) number = -number;
  } else {
    // Checked digit by digit so that a long run cannot overflow.
    const int64_t limit = negative ? 2147483648LL : 2147483647LL;
    for (char c : run) {
      if (c < '0' || c > '9') return false;
      number = number * 10 + (c - '0');
      if (number > limit) return false;
    }
    if (negative) number = -number;
  }
  // The unsigned conversion wraps, so negative numbers give their two's complement low byte: -56
  // becomes 200.
  value = static_cast<uint8_t>(static_cast<uint64_t>(number) & 0xFF);
  return true;
}

DosError NumberReader::peek(bool& have, uint8_t& byte) {
  if (!buffered() && !at_end_) {
    size_t got = 0;
    DosError e = source_.read(buffer_, got);
    if (!platform::ok(e)) return e;
    start_ = 0;
    end_ = got;
    if (got == 0) at_end_ = true;
  }
  have = buffered();
  if (have) byte = buffer_[start_];
  return DosError::kNone;
}

DosError NumberReader::readNumber(uint8_t& value) {
  value = 0;
  bool have = false;
  uint8_t byte = 0;
  for (;;) {
    DosError e = peek(have, byte);
    if (!platform::ok(e)) return e;
    // Tested before the blank check because 26 is not above 32 and would otherwise be skipped like
    // a space.
    if (!have || byte == kEndOfFileChar) return DosError::kNone;  // reads as 0
    if (byte > 32) break;
    take();
  }
  std::string run;
  while (run.size() < kMaxNumberChars) {
    DosError e = peek(have, byte);
    if (!platform::ok(e)) return e;
    if (!have || byte <= 32) break;
    run.push_back(static_cast<char>(byte));
    take();
  }
  return parseNumberRun(run, value) ? DosError::kNone : DosError::kInvalidNumeric;
}

DosError NumberReader::skipLine() {
  bool have = false;
  uint8_t byte = 0;
  for (;;) {
    DosError e = peek(have, byte);
    if (!platform::ok(e)) return e;
    if (!have || byte == kEndOfFileChar) return DosError::kNone;
    take();
    if (byte == '\n') return DosError::kNone;
    if (byte == '\r') break;
  }
  // A line feed right after the carriage return belongs to the same line end.
  DosError e = peek(have, byte);
  if (!platform::ok(e)) return e;
  if (have && byte == '\n') take();
  return DosError::kNone;
}

}  // namespace tools
