// The real clock: a monotonic millisecond count and the local time of day.
#pragma once

#include "core/clock.h"

namespace pelta {

class SystemClock : public Clock {
 public:
  /// Milliseconds of std::chrono::steady_clock: never jumps when the wall clock is set.
  Millis now() override;
  /// The local wall-clock time as "HH:MM:SS".
  std::string timeOfDay() override;
};

}  // namespace pelta
