/*
 * Shows the box on three rows of the help area, which is cleared before the box appears and again
 * when it goes.
 */
#include "control/exit_question.h"

namespace pelta {

ExitQuestion::ExitQuestion(const Settings& settings, Ui& ui, std::function<void()> leave,
                           std::function<void()> declined)
    : settings_(settings), ui_(ui), leave_(std::move(leave)), declined_(std::move(declined)) {
  ui_.clearHelpArea();
}

void ExitQuestion::draw() {
  static const std::string middle = Ui::boxRow("    PRESS ESCAPE TO EXIT PROGRAM      ");
  ui_.setColour(settings_.colorD);
  ScreenBuffer& screen = ui_.screen();
  int row = kFirstRow;
  for (const std::string* line : {&Ui::boxEdge(true), &middle, &Ui::boxEdge(false)}) {
    screen.moveTo(row++, kCol);
    screen.writeLine(*line);
  }
}

void ExitQuestion::close() {
  ui_.clearHelpArea();
  finish();
}

void ExitQuestion::key(const std::string& key) {
  // ESC is the single character 27; a longer string that begins with it counts as any other key.
  // leave_ must be set by then, while declined_ may be empty.
  if (key == std::string(1, char(27))) {
    leave_();
    return;
  }
  ui_.clearHelpArea();
  finish();
  if (declined_) declined_();
}

}  // namespace pelta
