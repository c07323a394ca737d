// A line typed on the message line after a prompt ("Save to [memories-20261220.csv]: "). It is a
// mode: while it is up it takes the keys, and a notice waits for it. Enter hands on what was
// typed, ESC hands on nothing; the message line is cleared as it ends.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "core/settings.h"
#include "screen/layout.h"
#include "screen/line_input.h"
#include "screen/screen_mode.h"
#include "screen/ui.h"

namespace pelta {

class MessagePrompt : public ScreenMode {
 public:
  /// `prompt` is printable ASCII; the line takes what fits after it on the message line.
  MessagePrompt(Ui& ui, const Colour& colour, std::string prompt,
                std::function<void(std::optional<std::string> line)> done);

  void draw() override;
  void key(const std::string& key) override;
  bool ownsRow(int row) const override { return row == layout::kMessageLine.row; }
  void placeCursor() override;
  bool holdsNotices() const override { return true; }

 private:
  Ui& ui_;
  const Colour& colour_;
  std::string prompt_;
  std::function<void(std::optional<std::string>)> done_;
  LineInput line_;
};

}  // namespace pelta
