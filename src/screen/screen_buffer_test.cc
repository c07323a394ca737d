#include "screen/screen_buffer.h"

#include <gtest/gtest.h>

#include <utility>

namespace pelta {
namespace {

TEST(ScreenBuffer, WrapsAtColumn80AndNeverScrolls) {
  ScreenBuffer s;
  s.moveTo(24, 79);
  s.write("ab");  // fills row 24 to its end
  EXPECT_EQ(s.row(), 25);
  EXPECT_EQ(s.col(), 1);
  s.moveTo(1, 1);
  s.write("T");
  s.moveTo(25, 1);
  s.write(std::string(81, 'x'));  // the 81st character would be below the screen: dropped
  EXPECT_EQ(s.at(1, 1).ch, 'T');
  EXPECT_EQ(s.at(25, 80).ch, 'x');
  EXPECT_EQ(s.row(), 26);
  s.write("y");  // still dropped, nothing changes
  EXPECT_EQ(s.rowText(25), std::string(80, 'x'));
}

TEST(ScreenBuffer, LineEndMovesToNextRowWithoutErasing) {
  ScreenBuffer s;
  s.moveTo(3, 5);
  s.write("abc");
  s.moveTo(3, 5);
  s.writeLine("X");
  EXPECT_EQ(s.textAt(3, 5, 3), "Xbc");
  EXPECT_EQ(s.row(), 4);
  EXPECT_EQ(s.col(), 1);
}

TEST(ScreenBuffer, ClearUsesCurrentColoursAndHomesCursor) {
  ScreenBuffer s;
  s.setForeground(14);
  s.setBackground(1);
  s.moveTo(10, 10);
  s.clear();
  EXPECT_EQ(s.at(25, 80), (Cell{' ', 14, 1}));
  EXPECT_EQ(s.row(), 1);
  EXPECT_EQ(s.col(), 1);
}

TEST(ScreenBuffer, TracksChangedCells) {
  ScreenBuffer s;
  s.clean();
  s.moveTo(2, 2);
  s.write(" ");  // same as before: not a change
  EXPECT_FALSE(s.anyDirty());
  s.moveTo(2, 2);
  s.write("z");
  EXPECT_TRUE(s.dirty(2, 2));
  EXPECT_FALSE(s.dirty(2, 3));
  // A run over a row's end: only the cells that differ, in text or colour, are changes.
  s.moveTo(3, 79);
  s.write("pqrs");
  s.clean();
  s.moveTo(3, 79);
  s.write("pQ");
  s.setForeground(3);
  s.write("rs");
  EXPECT_FALSE(s.dirty(3, 79));
  EXPECT_TRUE(s.dirty(3, 80));
  EXPECT_TRUE(s.dirty(4, 1));
  EXPECT_EQ(s.at(4, 2), (Cell{'s', 3, -1}));
  EXPECT_EQ(s.row(), 4);
  EXPECT_EQ(s.col(), 3);
  // Each row's span runs from its first changed cell to its last; other rows have none.
  s.moveTo(4, 40);
  s.write("t");
  auto span = [&](int row) {
    const ScreenBuffer::Span sp = s.dirtySpan(row);
    return std::pair{sp.first, sp.last};
  };
  EXPECT_EQ(span(3), std::pair(80, 80));
  EXPECT_EQ(span(4), std::pair(1, 40));
  EXPECT_GT(s.dirtySpan(5).first, s.dirtySpan(5).last);
  auto noneDirty = [&] {
    for (int row = 1; row <= ScreenBuffer::kRows; ++row) {
      if (s.dirtySpan(row).first <= s.dirtySpan(row).last) return false;
      for (int col = 1; col <= ScreenBuffer::kCols; ++col) {
        if (s.dirty(row, col)) return false;
      }
    }
    return !s.anyDirty();
  };
  s.clean();
  EXPECT_TRUE(noneDirty());
  // Everything drawn again (a resize): every row's span is whole, and cleaning clears it all.
  s.markAllDirty();
  EXPECT_EQ(span(1), std::pair(1, 80));
  EXPECT_EQ(span(25), std::pair(1, 80));
  s.clean();
  EXPECT_TRUE(noneDirty());
  s.setForeground(7);
  s.clear();  // blanks every cell that held text: rows 2 to 4
  EXPECT_EQ(span(2), std::pair(2, 2));
  EXPECT_EQ(span(3), std::pair(79, 80));
  EXPECT_EQ(span(4), std::pair(1, 40));
  EXPECT_GT(s.dirtySpan(1).first, s.dirtySpan(1).last);
}

}  // namespace
}  // namespace pelta
