#include "platform/screen.h"

#include <cstring>

namespace platform {

bool Screen::holds(int col, int row, std::span<const Cell> cells) const {
  if (cells.empty()) return true;
  if (!inside(col, row) || !inside(col + static_cast<int>(cells.size()) - 1, row)) return false;
  return std::memcmp(&cells_[(row - 1) * kColumns + (col - 1)], cells.data(),
                     cells.size() * sizeof(Cell)) == 0;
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
