#pragma once

#include <cstdint>

namespace pelta {

/// Milliseconds on a monotonic clock.
using Millis = std::int64_t;

/// A local time of day, to the second.
struct TimeOfDay {
  int hour = 0, minute = 0, second = 0;
  bool operator==(const TimeOfDay&) const = default;
};

/// The clock seam. Abstract so tests can run on a virtual clock; the real one is SystemClock.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual Millis now() = 0;
  /// The local time of day.
  virtual TimeOfDay timeOfDay() = 0;
};

}  // namespace pelta
