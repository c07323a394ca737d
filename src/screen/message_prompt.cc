/*
 * Asks for one line of text on the message line, passing each key to a LineInput until that
 * reports Enter or ESC.
 */
#include "screen/message_prompt.h"

namespace pelta {

MessagePrompt::MessagePrompt(Ui& ui, const Colour& colour, std::string prompt,
                             std::function<void(std::optional<std::string>)> done)
    : ui_(ui),
      colour_(colour),
      prompt_(std::move(prompt)),
      done_(std::move(done)),
      line_(layout::kMessageLine.row, layout::kMessageLine.col + static_cast<int>(prompt_.size())) {
}

void MessagePrompt::draw() {
  ui_.setColour(colour_);
  ui_.showMessage(prompt_);
  line_.redraw(ui_.screen());
  placeCursor();
}

void MessagePrompt::placeCursor() {
  ui_.screen().setCursorVisible(true);
  line_.placeCursor(ui_.screen());
}

void MessagePrompt::key(const std::string& key) {
  ui_.setColour(colour_);
  const LineInput::Result result = line_.key(key, ui_.screen());
  if (result == LineInput::Result::kTyping) return;
  // The row is cleared and the mode finished before the callback runs, so nothing the callback
  // draws there is wiped afterwards.
  ui_.clearMessageLine();
  ui_.screen().setCursorVisible(false);
  finish();
  // A bare Enter hands on an empty string, which the callback can tell from ESC's nullopt.
  if (done_)
    done_(result == LineInput::Result::kEntered ? std::optional(line_.text()) : std::nullopt);
}

}  // namespace pelta
