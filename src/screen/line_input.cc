/*
 * Edits one line of text in place: each key changes the stored text and its echo together, and the
 * column to write at is worked out from the text's length.
 */
#include "screen/line_input.h"

namespace pelta {

namespace {
constexpr char kBackspace = 8, kEnter = 13, kEsc = 27, kDelete = 127;
}

LineInput::Result LineInput::key(const std::string& key, ScreenBuffer& screen) {
  if (key.size() != 1) return Result::kTyping;  // extended keys take no part in a line
  const char c = key[0];
  if (c == kEnter) return Result::kEntered;
  if (c == kEsc) return Result::kCancelled;
  if (c == kBackspace || c == kDelete) {
    if (!text_.empty()) {
      text_.pop_back();
      // The text is already one shorter here, so this is the column of the dropped character: with
      // col_ 10 and three characters typed, Backspace blanks column 12.
      screen.moveTo(row_, col_ + static_cast<int>(text_.size()));
      screen.write(" ");
    }
  } else if (c >= 32 && c < 127 && text_.size() < room_) {
    screen.moveTo(row_, col_ + static_cast<int>(text_.size()));
    text_ += c;
    screen.write(std::string(1, c));
  }
  placeCursor(screen);
  return Result::kTyping;
}

void LineInput::redraw(ScreenBuffer& screen) const {
  screen.moveTo(row_, col_);
  screen.write(text_);
}

void LineInput::placeCursor(ScreenBuffer& screen) const {
  screen.moveTo(row_, col_ + static_cast<int>(text_.size()));
}

}  // namespace pelta
