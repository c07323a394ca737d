/*
 * Keeps one text per writer and shows the first non-empty one in entry order, drawing only when it
 * differs from the text last drawn.
 */
#include "screen/message_line.h"

#include <algorithm>

#include "screen/layout.h"

namespace pelta {

void MessageLine::set(MessageWriter writer, std::string text) {
  text.resize(std::min<std::size_t>(text.size(), layout::kMessageWidth));
  entries_[static_cast<std::size_t>(writer)] = std::move(text);
  refresh();
}

const std::string& MessageLine::shown() const {
  static const std::string none;
  for (const std::string& e : entries_) {
    if (!e.empty()) return e;
  }
  return none;
}

void MessageLine::refresh() {
  if (covered_()) {
    // The row's content is now unknown, so the first refresh after uncovering draws a non-empty
    // text even if unchanged.
    drawn_.reset();
    return;
  }
  const std::string& top = shown();
  if (drawn_ == top) return;
  // A mode that had the row gave it back empty: a blank line needs no drawing.
  if (!drawn_ && top.empty()) {
    drawn_ = top;
    return;
  }
  draw();
}

void MessageLine::screenCleared() {
  // Empty rather than unset: the row counts as blank, so only a non-empty text is drawn.
  drawn_ = std::string();
  refresh();
}

void MessageLine::draw() {
  ScreenBuffer& screen = ui_.screen();
  const int row = screen.row(), col = screen.col(), fg = screen.foreground();
  const std::string& top = shown();
  if (top.empty()) {
    ui_.clearMessageLine();
  } else {
    ui_.setColour(colour_);
    ui_.showMessage(top);
  }
  drawn_ = top;
  screen.setForeground(fg);
  screen.moveTo(row, col);
}

}  // namespace pelta
