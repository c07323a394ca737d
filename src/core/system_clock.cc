/*
 * Takes steady milliseconds from one clock and the time of day from another.
 */
#include "core/system_clock.h"

#include <chrono>
#include <ctime>

namespace pelta {

Millis SystemClock::now() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

TimeOfDay SystemClock::timeOfDay() {
  const std::time_t t = std::time(nullptr);
  // Equality, not order: a wall clock set back is converted afresh too.
  if (t == lookedUpFor_) return lookedUp_;
  std::tm local{};
  localtime_r(&t, &local);
  lookedUpFor_ = t;
  lookedUp_ = TimeOfDay{local.tm_hour, local.tm_min, local.tm_sec};
  return lookedUp_;
}

}  // namespace pelta
