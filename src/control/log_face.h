// The face of the radio's owner that runs without a screen (pelta --serve, a job run with
// nobody at a terminal): its log. It tells the owner's events as lines, and it answers the
// modes the owner opens, since nobody else can: a time-out report or a notice is acknowledged
// at once, and the exit offered after a silent minute is declined.
#pragma once

#include <string>
#include <string_view>

#include "control/event_log.h"
#include "screen/screen_mode.h"

namespace pelta {

class LogFace {
 public:
  /// `log` null: the owner has a screen, and this face says nothing.
  explicit LogFace(EventLog* log) : log_(log) {}

  /// True for the run without a screen.
  bool on() const { return log_ != nullptr; }
  /// One event, as a line.
  void line(std::string_view text) {
    if (log_) log_->line(text);
  }
  /// A client come or gone, with its address and the clients there are now.
  void client(const std::string& peer, bool came, int clients);
  /// The radio falling silent (`silent`: the probe says so, or a request's time-out report is
  /// up) and heard again (`heard`: the probe has its answer and a reply came since), each once.
  void followRadio(bool silent, bool heard);
  /// Every mode up is acknowledged with ESC; bounded, so that a mode that opened itself again
  /// could never hold the loop.
  static void answer(ModeStack& modes);

 private:
  EventLog* log_;
  bool silenceLogged_ = false;  ///< the log's last word on the radio: not answering
};

}  // namespace pelta
