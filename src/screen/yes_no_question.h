// A question on the message line answered with Y or N ("Write 12 channels? (Y/N)"). It is a mode:
// while it is up it takes the keys, and a notice waits for it. Y answers yes, N or ESC no; any
// other key beeps. The message line is cleared as it ends, and its answer handed on.
#pragma once

#include <functional>
#include <string>

#include "core/settings.h"
#include "screen/layout.h"
#include "screen/screen_mode.h"
#include "screen/ui.h"

namespace pelta {

class YesNoQuestion : public ScreenMode {
 public:
  /// `text` is asked each time the question is drawn (what it names may change under it).
  YesNoQuestion(Ui& ui, const Colour& colour, std::function<std::string()> text,
                std::function<void(bool yes)> answered);

  void draw() override;
  void key(const std::string& key) override;
  bool ownsRow(int row) const override { return row == layout::kMessageLine.row; }
  bool holdsNotices() const override { return true; }

  /// Takes the question away unanswered (what it asked about is gone).
  void cancel();

 private:
  void end();

  Ui& ui_;
  const Colour& colour_;
  std::function<std::string()> text_;
  std::function<void(bool)> answered_;
};

}  // namespace pelta
