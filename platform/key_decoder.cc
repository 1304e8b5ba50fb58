#include "platform/key_decoder.h"

#include <algorithm>

#include "platform/keyboard.h"

namespace platform {

namespace {

constexpr uint8_t kEsc = key::kEscape;

using scan::kDelete;
using scan::kDown;
using scan::kEnd;
using scan::kF1;
using scan::kF11;
using scan::kF12;
using scan::kHome;
using scan::kInsert;
using scan::kLeft;
using scan::kPgDn;
using scan::kPgUp;
using scan::kRight;
using scan::kUp;

// The number form ESC [ n ~ of the VT220 and xterm.
uint8_t tildeKey(int n) {
  switch (n) {
    case 1:
    case 7:
      return kHome;
    case 2:
      return kInsert;
    case 3:
      return kDelete;
    case 4:
    case 8:
      return kEnd;
    case 5:
      return kPgUp;
    case 6:
      return kPgDn;
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
      return static_cast<uint8_t>(kF1 + n - 11);
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
      return static_cast<uint8_t>(kF1 + 5 + n - 17);
    case 23:
      return kF11;
    case 24:
      return kF12;
    default:
      return 0;
  }
}

// Keys named by a final letter alone (after CSI or SS3).
uint8_t letterKey(uint8_t final_byte) {
  switch (final_byte) {
    case 'A':
      return kUp;
    case 'B':
      return kDown;
    case 'C':
      return kRight;
    case 'D':
      return kLeft;
    case 'H':
      return kHome;
    case 'F':
      return kEnd;
    case 'P':
    case 'Q':
    case 'R':
    case 'S':
      return static_cast<uint8_t>(kF1 + final_byte - 'P');
    default:
      return 0;
  }
}

bool finalByte(uint8_t b) {
  return b >= 0x40 && b <= 0x7E;
}
bool parameterByte(uint8_t b) {
  return b >= 0x20 && b <= 0x3F;
}

}  // namespace

bool KeyDecoder::takePositionReport(int& row, int& column) {
  if (!has_report_) return false;
  has_report_ = false;
  row = report_row_;
  column = report_column_;
  return true;
}

uint8_t KeyDecoder::nextKey() {
  if (keys_.empty()) return 0;
  uint8_t k = keys_.front();
  keys_.pop_front();
  return k;
}

void KeyDecoder::feed(uint8_t byte, int64_t now_ms) {
  expire(now_ms);
  if (!seq_.empty()) {
    sequenceByte(byte, now_ms);
    return;
  }
  plainByte(byte, now_ms);
}

void KeyDecoder::plainByte(uint8_t byte, int64_t now_ms) {
  if (cr_pending_) {
    cr_pending_ = false;
    if (byte == '\n' || byte == 0) return;  // the telnet end of line CR LF or CR NUL
  }
  switch (byte) {
    case kEsc:
      seq_.assign(1, static_cast<char>(kEsc));
      deadline_ms_ = now_ms + kLoneEscapeMs;
      return;
    case '\r':
      emit(key::kReturn);
      cr_pending_ = true;
      deadline_ms_ = now_ms + kLoneEscapeMs;
      return;
    case 0x7F:
      emit(key::kBackspace);  // DEL is the Backspace key of most terminals
      return;
    case 0:
      return;  // a NUL alone would read as the start of an extended key: dropped
    default:
      // 1..126 are the keys themselves; 128..255 (code page 437 letters from a BBS terminal)
      // are delivered as their codes too.
      emit(byte);
      return;
  }
}

void KeyDecoder::sequenceByte(uint8_t byte, int64_t now_ms) {
  deadline_ms_ = now_ms + kSequenceGapMs;
  if (seq_.size() == 1) {
    if (byte == '[' || byte == 'O') {
      seq_.push_back(static_cast<char>(byte));
      return;
    }
    // ESC and then something that starts no sequence: the ESC key, then that key.
    seq_.clear();
    emit(kEsc);
    plainByte(byte, now_ms);
    return;
  }
  if (seq_ == "\x1b[[") {
    // The Linux console's F1..F5: ESC [ [ A..E. Any other byte ends the sequence unknown.
    seq_.clear();
    if (byte >= 'A' && byte <= 'E') {
      emitExtended(static_cast<uint8_t>(kF1 + byte - 'A'));
    } else if (!finalByte(byte)) {
      plainByte(byte, now_ms);
    }
    return;
  }
  if (seq_ == "\x1b[" && byte == '[') {
    seq_.push_back('[');
    return;
  }
  bool csi = seq_[1] == '[';
  if (finalByte(byte) || (csi && byte == '$' && seq_.size() > 2)) {
    if (csi) {
      finishCsi(byte);
    } else {
      finishSs3(byte);
    }
    seq_.clear();
    return;
  }
  if (parameterByte(byte)) {
    if (seq_.size() < 32) seq_.push_back(static_cast<char>(byte));
    return;
  }
  // A control byte or a byte above 126 cannot be part of a sequence: the broken sequence is
  // dropped and the byte read afresh.
  seq_.clear();
  plainByte(byte, now_ms);
}

void KeyDecoder::finishCsi(uint8_t final_byte) {
  std::string params = seq_.substr(2);
  if (!params.empty() && (params[0] < '0' || params[0] > ';')) return;  // private: ? < = >
  // Only the first number counts for a key; modifiers (; 5 and the like) are ignored. A
  // second number matters for a cursor position report.
  int first = -1, second = -1;
  bool in_second = false;
  for (char c : params) {
    if (c == ';' && !in_second) {
      in_second = true;
      continue;
    }
    if (c < '0' || c > '9') break;
    int& n = in_second ? second : first;
    if (n > 100'000) continue;  // absurd numbers stay absurd without overflowing
    n = (n < 0 ? 0 : n * 10) + (c - '0');
  }
  if (final_byte == 'R' && in_second) {
    bool modified_f3 = first == 1 && second >= 0 && second <= 16;
    if (expect_report_ && !modified_f3) {
      has_report_ = true;
      report_row_ = std::max(first, 0);
      report_column_ = std::max(second, 0);
      return;
    }
    if (!modified_f3) return;  // a report nobody asked for (or asked for twice)
  }
  switch (final_byte) {
    case '~':
    case '^':
    case '$':
      if (uint8_t k = tildeKey(first)) emitExtended(k);
      return;
    case '@':
      // ESC [ @ of the BBS terminals; with a number the rxvt form of the ~ keys.
      if (first < 0) {
        emitExtended(kInsert);
      } else if (uint8_t k = tildeKey(first)) {
        emitExtended(k);
      }
      return;
    default:
      break;
  }
  if (first > 1) return;  // letters with a number other than 1 are no keys (e.g. reports)
  switch (final_byte) {
    case 'K':
      emitExtended(kEnd);
      return;
    case 'V':
      emitExtended(kPgUp);
      return;
    case 'U':
      emitExtended(kPgDn);
      return;
    default:
      if (uint8_t k = letterKey(final_byte)) emitExtended(k);
      return;
  }
}

void KeyDecoder::finishSs3(uint8_t final_byte) {
  if (uint8_t k = letterKey(final_byte)) emitExtended(k);
}

void KeyDecoder::expire(int64_t now_ms) {
  if (!pending() || now_ms < deadline_ms_) return;
  settleSequence();
}

void KeyDecoder::finish() {
  settleSequence();
}

void KeyDecoder::settleSequence() {
  cr_pending_ = false;
  if (seq_.empty()) return;
  if (seq_.size() == 1) emit(kEsc);  // a lone ESC is the ESC key
  // An incomplete sequence is dropped whole.
  seq_.clear();
}

}  // namespace platform
