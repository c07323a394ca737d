/*
 * Two kinds of notice that take the keys while they stand on the message line. Both note the
 * current colour when built, so a later draw() looks the same, and sound their opening beeps on
 * the first draw only, since ModeStack draws the remaining modes again when one has gone. In key()
 * both call finish() before their callback, which so runs with the notice already over.
 */
#include "screen/pause_notice.h"

#include <algorithm>

#include "screen/layout.h"

namespace pelta {

namespace {
constexpr int kMessageRow = layout::kMessageLine.row, kMessageCol = layout::kMessageLine.col;
constexpr int kLegendRow = layout::kLegendRow, kLastRow = layout::kLegendRow - 1;
constexpr std::size_t kMessageWidth = 78;  ///< the message line's cells, between the borders
}  // namespace

PauseNotice::PauseNotice(Ui& ui, std::string message, bool beepFirst,
                         std::function<void()> acknowledged)
    : ui_(ui),
      message_(std::move(message)),
      colour_(ui.screen().foreground()),
      beepFirst_(beepFirst),
      acknowledged_(std::move(acknowledged)) {
  // The last row the message reaches (the screen never scrolls past row 24).
  const std::size_t end =
      (kMessageRow - 1) * 80 + (kMessageCol - 1) + std::max<std::size_t>(message_.size(), 1) - 1;
  // A 100-character message from row 15, column 2 would end at cell 14 * 80 + 1 + 99 = 1220, so on
  // row 1220 / 80 + 1 = 16. An empty one counts as one cell.
  lastRow_ = std::min(kLastRow, static_cast<int>(end / 80) + 1);
}

void PauseNotice::draw() {
  if (!shown_ && beepFirst_) ui_.beep();
  ui_.screen().setForeground(colour_);
  ui_.showMessage(message_);
  ui_.drawPauseLegend();
  if (!shown_) ui_.beep();  // the pause prompt's own
  shown_ = true;
}

void PauseNotice::key(const std::string& key) {
  if (key != std::string(1, char(27))) {
    ui_.beep();
    return;
  }
  ui_.endPause();
  finish();
  if (acknowledged_) acknowledged_();
}

bool PauseNotice::ownsRow(int row) const {
  return (row >= kMessageRow && row <= lastRow_) || row == kLegendRow;
}

PassingNotice::PassingNotice(Ui& ui, std::string message,
                             std::function<void(std::string key)> passOn)
    : ui_(ui),
      message_(std::move(message)),
      colour_(ui.screen().foreground()),
      passOn_(std::move(passOn)) {
  message_.resize(std::min<std::size_t>(message_.size(), kMessageWidth));
}

void PassingNotice::draw() {
  ui_.screen().setForeground(colour_);
  ui_.showMessage(message_);
  if (!shown_) ui_.beep();
  shown_ = true;
}

void PassingNotice::key(const std::string& key) {
  ui_.clearMessageLine();
  finish();
  // The row was cleared before this, so what the key draws there stays.
  if (key != std::string(1, char(27)) && passOn_) passOn_(key);
}

bool PassingNotice::ownsRow(int row) const {
  return row == kMessageRow;
}

}  // namespace pelta
