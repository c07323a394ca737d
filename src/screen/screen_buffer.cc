/*
 * Holds a grid of cells and a record of which of them have changed. A write or a clear compares
 * each cell with what is wanted and calls touch() just for a difference, which sets the cell's
 * flag, its row's bit and its row's span together. clean() finds its work by the bits and spans,
 * so a flag set without them would stay set. The row change counts are separate: clean() leaves
 * them as they are.
 */
#include "screen/screen_buffer.h"

#include <algorithm>
#include <bit>

namespace pelta {

ScreenBuffer::ScreenBuffer() {
  markAllDirty();
}

void ScreenBuffer::touch(int i) {
  dirty_[i] = true;
  dirtyRows_ |= 1u << (i / kCols);
  Span& span = spans_[i / kCols];
  const int col = i % kCols + 1;
  if (col < span.first) span.first = col;
  if (col > span.last) span.last = col;
}

void ScreenBuffer::clear() {
  const Cell blank{' ', fg_, bg_};
  for (std::size_t i = 0; i < cells_.size(); ++i) {
    if (!(cells_[i] == blank)) {
      cells_[i] = blank;
      touch(static_cast<int>(i));
      // Goes up for each changed cell, where write() adds one per run.
      ++rowChanges_[i / kCols];
    }
  }
  row_ = 1;
  col_ = 1;
}

void ScreenBuffer::moveTo(int row, int col) {
  row_ = row < 1 ? 1 : (row > kRows ? kRows : row);
  col_ = col < 1 ? 1 : (col > kCols ? kCols : col);
}

void ScreenBuffer::write(std::string_view text) {
  // A row's run at a time: the cells that already hold the text in these colours stay clean.
  while (!text.empty() && row_ <= kRows) {
    // At column 79 the run is 2, so "pqrs" puts "pq" here and leaves "rs" for the next row.
    const std::size_t run = std::min(text.size(), static_cast<std::size_t>(kCols - col_ + 1));
    const int first = index(row_, col_);
    bool changed = false;
    for (std::size_t k = 0; k < run; ++k) {
      Cell& cell = cells_[first + k];
      const Cell wanted{static_cast<std::uint8_t>(text[k]), fg_, bg_};
      if (cell == wanted) continue;
      cell = wanted;
      touch(first + static_cast<int>(k));
      changed = true;
    }
    if (changed) ++rowChanges_[row_ - 1];
    text.remove_prefix(run);
    col_ += static_cast<int>(run);
    if (col_ > kCols) {
      col_ = 1;
      ++row_;
    }
  }
}

void ScreenBuffer::lineEnd() {
  if (row_ <= kRows) ++row_;
  col_ = 1;
}

std::string ScreenBuffer::rowText(int row) const {
  return textAt(row, 1, kCols);
}

std::string ScreenBuffer::textAt(int row, int col, int len) const {
  std::string out;
  for (int c = col; c < col + len && c <= kCols; ++c) out += static_cast<char>(at(row, c).ch);
  return out;
}

void ScreenBuffer::clean() {
  // Only the rows that changed, and only between their first and last changed cells.
  for (; dirtyRows_ != 0; dirtyRows_ &= dirtyRows_ - 1) {
    // The loop's step drops the lowest set bit: 0b1100 gives row 3, then row 4.
    const int row = std::countr_zero(dirtyRows_) + 1;
    Span& span = spans_[row - 1];
    std::fill(dirty_.begin() + index(row, span.first), dirty_.begin() + index(row, span.last) + 1,
              false);
    span = Span{};
  }
}

void ScreenBuffer::markAllDirty() {
  dirty_.fill(true);
  spans_.fill(Span{1, kCols});
  dirtyRows_ = (1u << kRows) - 1;
}

}  // namespace pelta
