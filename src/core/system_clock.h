// The real clock: a monotonic millisecond count and the local time of day.
#pragma once

#include <ctime>

#include "core/clock.h"

namespace pelta {

class SystemClock : public Clock {
 public:
  /// Milliseconds of std::chrono::steady_clock: never jumps when the wall clock is set.
  Millis now() override;
  /// The local wall-clock time, looked up once a second (a pass asks for it at every draw).
  TimeOfDay timeOfDay() override;

 private:
  std::time_t lookedUpFor_ = -1;
  TimeOfDay lookedUp_;
};

}  // namespace pelta
