// One pump timer that follows a deadline which moves: a lone ESC's delay, say, that every new
// byte of input may start, end or leave as it was.
#pragma once

#include <functional>
#include <optional>

#include "core/event_pump.h"

namespace pelta {

class DeadlineTimer {
 public:
  /// `due` runs once the deadline set last has come, unless it was moved or cleared first.
  DeadlineTimer(EventPump& pump, std::function<void()> due) : pump_(pump), due_(std::move(due)) {}
  ~DeadlineTimer() { set(std::nullopt); }
  DeadlineTimer(const DeadlineTimer&) = delete;
  DeadlineTimer& operator=(const DeadlineTimer&) = delete;

  /// The timer falls due at `deadline` (none: it does not fall due). The same deadline again
  /// changes nothing.
  void set(std::optional<Millis> deadline);

 private:
  EventPump& pump_;
  std::function<void()> due_;
  int timer_ = 0;
  std::optional<Millis> deadline_;
};

}  // namespace pelta
