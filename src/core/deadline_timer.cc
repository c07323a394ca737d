/*
 * Replaces its single pump timer whenever the deadline changes.
 */
#include "core/deadline_timer.h"

namespace pelta {

void DeadlineTimer::set(std::optional<Millis> deadline) {
  if (deadline == deadline_) return;
  pump_.cancelTimer(timer_);
  timer_ = 0;
  deadline_ = deadline;
  if (!deadline) return;
  timer_ = pump_.addTimer(*deadline, [this] {
    // Cleared first: due_() may call set(), whose new state must survive.
    timer_ = 0;
    deadline_.reset();
    due_();
  });
}

}  // namespace pelta
