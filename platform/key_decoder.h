#pragma once
// Turns the bytes a terminal sends into DOS key codes: a pure state machine fed bytes and the
// time, so that a lone ESC can be told from the start of an escape sequence.

#include <cstdint>
#include <deque>
#include <string>

namespace platform {

class KeyDecoder {
 public:
  static constexpr int64_t kLoneEscapeMs = 250;

  // Feeds one input byte that arrived at now_ms.
  void feed(uint8_t byte, int64_t now_ms);
  // Lets time pass: a pending ESC with no next byte for kLoneEscapeMs becomes the ESC key.
  void expire(int64_t now_ms);
  // End of input: whatever is pending is settled (a lone ESC becomes ESC).
  void finish();

  bool hasKey() const { return !keys_.empty(); }
  uint8_t nextKey();  // 0 when none
  // When the decoder holds a partial sequence, the time at which expire() would settle it.
  bool pending() const { return !seq_.empty() || cr_pending_; }
  int64_t deadlineMs() const { return deadline_ms_; }

  // A sequence begun with ESC [ or ESC O waits this long for its next byte (a slow link may
  // pause inside it) before it is dropped as incomplete.
  static constexpr int64_t kSequenceGapMs = 2000;

  // While the terminal has been asked where its cursor is, its cursor position report
  // (ESC [ row ; column R) is taken out of the input as a report, never a key; F3 with a
  // modifier (ESC [ 1 ; 2..16 R) stays a key. At other times such a report is swallowed.
  void expectPositionReport(bool yes) { expect_report_ = yes; }
  // The report received, taken once.
  bool takePositionReport(int& row, int& column);

 private:
  void settleSequence();
  void plainByte(uint8_t byte, int64_t now_ms);
  void sequenceByte(uint8_t byte, int64_t now_ms);
  void finishCsi(uint8_t final_byte);
  void finishSs3(uint8_t final_byte);
  void emit(uint8_t code) { keys_.push_back(code); }
  void emitExtended(uint8_t scan) {
    keys_.push_back(0);
    keys_.push_back(scan);
  }

  std::deque<uint8_t> keys_;
  std::string seq_;          // bytes of an escape sequence being read, starting with ESC
  int64_t deadline_ms_ = 0;  // when the pending ESC, sequence or CR settles
  bool cr_pending_ = false;  // a CR was delivered; a LF or NUL right after it is swallowed
  bool expect_report_ = false;
  bool has_report_ = false;
  int report_row_ = 0, report_column_ = 0;
};

}  // namespace platform
