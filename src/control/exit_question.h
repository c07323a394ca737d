// The exit question: a box in the help area asking for ESC. ESC ends the program through
// `leave`; any other key closes the box and hands on to `declined`.
#pragma once

#include <functional>

#include "core/settings.h"
#include "screen/layout.h"
#include "screen/screen_mode.h"
#include "screen/ui.h"

namespace pelta {

class ExitQuestion : public ScreenMode {
 public:
  ExitQuestion(const Settings& settings, Ui& ui, std::function<void()> leave,
               std::function<void()> declined);
  /// What ESC does (set after the question is made, when it needs the question itself).
  void setLeave(std::function<void()> leave) { leave_ = std::move(leave); }
  /// Takes the box away, neither leaving nor declined (another question asks on).
  void close();
  void draw() override;
  void key(const std::string& key) override;
  bool holdsNotices() const override { return true; }
  bool ownsRow(int row) const override { return row >= kFirstRow && row <= kFirstRow + 2; }

  static constexpr int kFirstRow = layout::kExitBox.row, kCol = layout::kExitBox.col;

 private:
  const Settings& settings_;
  Ui& ui_;
  std::function<void()> leave_, declined_;
};

}  // namespace pelta
