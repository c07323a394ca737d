#include "control/operator_exchange.h"

namespace pelta {

Reply OperatorExchange::ask(std::string_view command, std::string_view prefix) {
  command_ = std::string(command);
  ticks_ = 0;
  for (;;) {
    Reply reply = link_.exchange(command_, prefix);
    if (reply.kind == Reply::Kind::kTimeout) {
      commErrorReport();
      continue;  // the timer keeps its period: the re-send waits for the next tick at most
    }
    link_.endExchange();
    showRejections();
    return reply;
  }
}

void OperatorExchange::onTick() {
  if (++ticks_ >= kTicksBeforeExitOffer) {
    commErrorReport();
    if (confirmExit_) confirmExit_();
    ticks_ = 0;
  }
  ui_.beep();
}

bool OperatorExchange::showRejections() {
  bool shown = false;
  while (auto command = link_.takeRejection()) {
    if (claim_ && claim_(*command)) continue;
    ui_.beep();
    ui_.showMessage("Bad command: " + *command + std::string(12, ' '));
    ui_.pausePrompt();
    shown = true;
  }
  return shown;
}

void OperatorExchange::commErrorReport() {
  ui_.setColour(settings_.colorD);
  ui_.showMessage("Communication port error.  cmd$ = " + command_ +
                  " info$ = " + link_.latestReply());
  ui_.pausePrompt();
  ui_.setColour(settings_.colorA);
  ui_.screen().moveTo(1, 1);
}

}  // namespace pelta
