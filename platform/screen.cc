#include "platform/screen.h"

namespace platform {

namespace {
const Cell kOutside{};
}

const Cell& Screen::at(int col, int row) const {
  if (!inside(col, row)) return kOutside;
  return cells_[(row - 1) * kColumns + (col - 1)];
}

void Screen::put(int col, int row, uint8_t ch, uint8_t attr) {
  if (!inside(col, row)) return;
  cells_[(row - 1) * kColumns + (col - 1)] = Cell{ch, attr, true};
}

void Screen::scrollUp(int left, int top, int right, int bottom, uint8_t attr) {
  for (int row = top; row < bottom; ++row) {
    for (int col = left; col <= right; ++col) {
      if (inside(col, row) && inside(col, row + 1)) {
        cells_[(row - 1) * kColumns + (col - 1)] = cells_[row * kColumns + (col - 1)];
      }
    }
  }
  fill(left, bottom, right, bottom, attr);
}

void Screen::fill(int left, int top, int right, int bottom, uint8_t attr) {
  for (int row = top; row <= bottom; ++row) {
    for (int col = left; col <= right; ++col) put(col, row, ' ', attr);
  }
}

void Screen::forgetWritten() {
  for (Cell& cell : cells_) cell.written = false;
}

std::string Screen::rowText(int row) const {
  return text(row, 1, kColumns);
}

std::string Screen::text(int row, int from_col, int to_col) const {
  std::string out;
  for (int col = from_col; col <= to_col; ++col) out.push_back(static_cast<char>(at(col, row).ch));
  return out;
}

}  // namespace platform
