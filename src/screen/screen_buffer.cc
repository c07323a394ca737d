/*
 * Keeps a grid of character cells with a cursor and current colours, and records which cells
 * changed since the last clean(). Text passes from write() to put(), which marks a cell dirty only
 * if its character or colours differ. Everything starts dirty, so a first drawing covers untouched
 * cells too.
 */
#include "screen/screen_buffer.h"

namespace pelta {

ScreenBuffer::ScreenBuffer() {
  markAllDirty();
}

void ScreenBuffer::clear() {
  const Cell blank{' ', fg_, bg_};
  for (std::size_t i = 0; i < cells_.size(); ++i) {
    if (!(cells_[i] == blank)) {
      cells_[i] = blank;
      dirty_[i] = true;
      anyDirty_ = true;
    }
  }
  row_ = 1;
  col_ = 1;
}

void ScreenBuffer::moveTo(int row, int col) {
  row_ = row < 1 ? 1 : (row > kRows ? kRows : row);
  col_ = col < 1 ? 1 : (col > kCols ? kCols : col);
}

void ScreenBuffer::put(std::uint8_t ch) {
  // Filling row 25, column 80 leaves the cursor at row 26, column 1, where index() gives 2000, one
  // past the last cell.
  if (row_ > kRows) return;
  const int i = index(row_, col_);
  const Cell cell{ch, fg_, bg_};
  if (!(cells_[i] == cell)) {
    cells_[i] = cell;
    dirty_[i] = true;
    anyDirty_ = true;
  }
  if (++col_ > kCols) {
    col_ = 1;
    ++row_;
  }
}

void ScreenBuffer::write(std::string_view text) {
  for (char c : text) put(static_cast<std::uint8_t>(c));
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
  dirty_.fill(false);
  anyDirty_ = false;
}

void ScreenBuffer::markAllDirty() {
  dirty_.fill(true);
  anyDirty_ = true;
}

}  // namespace pelta
