// The real clock: a monotonic millisecond count and the local time of day.
#pragma once

#include <ctime>
#include <string>

#include "core/clock.h"

namespace pelta {

class SystemClock : public Clock {
 public:
  /// Milliseconds of std::chrono::steady_clock: never jumps when the wall clock is set.
  Millis now() override;
  /// The local wall-clock time as "HH:MM:SS", made once a second (a pass asks for it twice).
  std::string timeOfDay() override;

 private:
  std::time_t shownFor_ = -1;
  std::string shown_;
};

}  // namespace pelta
