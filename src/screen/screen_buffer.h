// The 25x80 screen model: the single truth of what is on the screen.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace pelta {

struct Cell {
  std::uint8_t ch = ' ';  ///< code-page-437 byte
  std::uint8_t fg = 7;    ///< console colour 0-31 (16-31 blink)
  std::int8_t bg = -1;    ///< console colour 0-7, or -1 for the terminal's own background
  bool operator==(const Cell&) const = default;
};

/// Writing puts characters into consecutive cells from the cursor in the current colours and
/// wraps at column 80; nothing ever scrolls: what would fall below row 25 is dropped.
class ScreenBuffer {
 public:
  static constexpr int kRows = 25;
  static constexpr int kCols = 80;
  static constexpr int kTerminalBackground = -1;

  ScreenBuffer();

  /// Every cell blank in the current colours; cursor to row 1, column 1.
  void clear();
  void moveTo(int row, int col);
  void write(std::string_view text);
  void writeLine(std::string_view text) {
    write(text);
    lineEnd();
  }
  /// Cursor to column 1 of the next row; nothing is erased.
  void lineEnd();

  void setForeground(int colour) { fg_ = static_cast<std::uint8_t>(colour); }
  void setBackground(int colour) { bg_ = static_cast<std::int8_t>(colour); }
  int foreground() const { return fg_; }
  int background() const { return bg_; }

  /// Cursor position, counted from 1; row 26 means "below the screen" (writes are dropped).
  int row() const { return row_; }
  int col() const { return col_; }
  bool cursorVisible() const { return cursorVisible_; }
  void setCursorVisible(bool visible) { cursorVisible_ = visible; }

  const Cell& at(int row, int col) const { return cells_[index(row, col)]; }
  /// The characters of one row (80 CP437 bytes).
  std::string rowText(int row) const;
  /// Characters `len` cells from (row, col) on one row.
  std::string textAt(int row, int col, int len) const;

  /// Dirty tracking for the terminal adapter: what changed since the last `clean()`.
  bool dirty(int row, int col) const { return dirty_[index(row, col)]; }
  bool anyDirty() const { return dirtyRows_ != 0; }
  /// The columns of `row` from the first dirty cell to the last; `first > last` when none is.
  struct Span {
    int first = kCols + 1, last = 0;
  };
  Span dirtySpan(int row) const { return spans_[row - 1]; }
  void clean();
  void markAllDirty();
  /// How many writes have changed a cell of `row` so far: a drawer that notes it after drawing
  /// knows, while it is the same, that its row still shows what it drew.
  std::uint32_t rowChanges(int row) const { return rowChanges_[row - 1]; }

 private:
  static int index(int row, int col) { return (row - 1) * kCols + (col - 1); }
  /// Cell `i` (an index) has changed.
  void touch(int i);

  std::array<Cell, kRows * kCols> cells_{};
  std::array<bool, kRows * kCols> dirty_{};
  std::array<Span, kRows> spans_{};
  std::array<std::uint32_t, kRows> rowChanges_{};
  std::uint32_t dirtyRows_ = 0;  ///< bit `row - 1` set for a row with a dirty cell
  int row_ = 1;
  int col_ = 1;
  std::uint8_t fg_ = 7;
  std::int8_t bg_ = kTerminalBackground;
  bool cursorVisible_ = false;
};

}  // namespace pelta
