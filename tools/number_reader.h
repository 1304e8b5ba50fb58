#pragma once
// Reading the colors HUEPUSH gets on its standard input: whitespace-separated numbers, decimal
// or '$' hexadecimal, each stored modulo 256. The reader is pure: it pulls bytes from a
// ByteSource, so tests feed it a string and the program feeds it standard input.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/dos_error.h"
#include "platform/machine.h"

namespace tools {

// A stream of input bytes. read() delivers up to buffer.size() bytes; got 0 means the end.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual platform::DosError read(std::span<uint8_t> buffer, size_t& got) = 0;
};

// The program's standard input.
class MachineInput : public ByteSource {
 public:
  explicit MachineInput(platform::Machine& machine) : machine_(machine) {}
  platform::DosError read(std::span<uint8_t> buffer, size_t& got) override {
    return machine_.readInput(buffer, got);
  }

 private:
  platform::Machine& machine_;
};

// Bytes from a string, handed out at most chunk_bytes at a time (as a pipe would).
class StringSource : public ByteSource {
 public:
  explicit StringSource(std::string_view text, size_t chunk_bytes = 4096)
      : text_(text), chunk_bytes_(chunk_bytes == 0 ? 1 : chunk_bytes) {}
  platform::DosError read(std::span<uint8_t> buffer, size_t& got) override;
  size_t consumed() const { return position_; }

 private:
  std::string text_;
  size_t chunk_bytes_;
  size_t position_ = 0;
};

constexpr uint8_t kEndOfFileChar = 26;
constexpr size_t kMaxNumberChars = 32;

class NumberReader {
 public:
  explicit NumberReader(ByteSource& source) : source_(source) {}

  // Skips characters 0 to 32 (not the end-of-file character), then takes the run of
  // characters above 32, at most 32 of them, as one number: an optional sign, then decimal
  // digits in the signed 32-bit range or '$' and up to 8 significant hexadecimal digits. The
  // value's low 8 bits (two's complement) go into value. At the end of the input or at an
  // end-of-file character (which stays unread) the number is 0. A malformed run gives
  // kInvalidNumeric; a failing read of the source gives its own code.
  platform::DosError readNumber(uint8_t& value);

  // Skips the rest of the current line: up to and including its line feed, or its carriage
  // return and a line feed that follows at once. Stops before an end-of-file character and at
  // the end of the input.
  platform::DosError skipLine();

  // Bytes taken from the buffer so far (for tests: what was consumed).
  size_t consumed() const { return consumed_; }

 private:
  // The next byte without taking it; false at the end of the input.
  platform::DosError peek(bool& have, uint8_t& byte);
  bool buffered() const { return start_ < end_; }
  void take() {
    ++start_;
    ++consumed_;
  }

  ByteSource& source_;
  uint8_t buffer_[256] = {};
  size_t start_ = 0, end_ = 0;
  bool at_end_ = false;
  size_t consumed_ = 0;
};

// Parses one run of number characters (no blanks) into its low 8 bits; false when the run is
// malformed. Exposed for the reader's table tests.
bool parseNumberRun(std::string_view run, uint8_t& value);

}  // namespace tools
