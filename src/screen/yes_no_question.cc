/*
 * Shows a question on the message line and passes one yes or no to a callback; cancel() ends it
 * without calling back.
 */
#include "screen/yes_no_question.h"

namespace pelta {

YesNoQuestion::YesNoQuestion(Ui& ui, const Colour& colour, std::function<std::string()> text,
                             std::function<void(bool)> answered)
    : ui_(ui), colour_(colour), text_(std::move(text)), answered_(std::move(answered)) {}

void YesNoQuestion::draw() {
  if (finished()) return;
  ui_.setColour(colour_);
  ui_.showMessage(text_());
}

void YesNoQuestion::key(const std::string& key) {
  const bool yes = key == "Y" || key == "y";
  const bool no = key == "N" || key == "n" || key == std::string(1, char(27));
  if (!yes && !no) return ui_.beep();
  // Ended before the callback runs, so a message or new question it puts up is not wiped by end().
  end();
  if (answered_) answered_(yes);
}

void YesNoQuestion::cancel() {
  if (!finished()) end();
}

void YesNoQuestion::end() {
  ui_.clearMessageLine();
  finish();
}

}  // namespace pelta
