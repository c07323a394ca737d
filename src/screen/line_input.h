// One line typed with echo at a fixed place of the screen: printable characters are taken,
// Backspace and Delete take the last one back, Enter ends the line and ESC cancels it. The line
// cannot run past column 79. Keys come one at a time, so a prompt that uses it never waits.
#pragma once

#include <string>

#include "screen/screen_buffer.h"

namespace pelta {

class LineInput {
 public:
  enum class Result { kTyping, kEntered, kCancelled };

  /// Input at `row`, `col`: what fits from there to column 79.
  LineInput(int row, int col)
      : row_(row), col_(col), room_(col <= 79 ? static_cast<std::size_t>(80 - col) : 0) {}

  /// Takes one key, echoing it in the screen's current colour. Extended keys take no part.
  Result key(const std::string& key, ScreenBuffer& screen);
  const std::string& text() const { return text_; }
  /// Writes what has been typed so far again (after the prompt was drawn again).
  void redraw(ScreenBuffer& screen) const;
  /// The cursor after the text typed so far.
  void placeCursor(ScreenBuffer& screen) const;

 private:
  int row_, col_;
  std::size_t room_;
  std::string text_;
};

}  // namespace pelta
