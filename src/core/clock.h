#pragma once

#include <cstdint>
#include <string>

namespace pelta {

/// Milliseconds on a monotonic clock.
using Millis = std::int64_t;

/// The clock seam. Abstract so tests can run on a virtual clock; the real one is SystemClock.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual Millis now() = 0;
  /// The time of day as "HH:MM:SS".
  virtual std::string timeOfDay() = 0;
};

}  // namespace pelta
