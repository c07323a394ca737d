#include "core/system_clock.h"

#include <chrono>
#include <ctime>

namespace pelta {

Millis SystemClock::now() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

std::string SystemClock::timeOfDay() {
  const std::time_t t = std::time(nullptr);
  if (t == shownFor_) return shown_;
  std::tm local{};
  localtime_r(&t, &local);
  char text[16];
  std::strftime(text, sizeof text, "%H:%M:%S", &local);
  shownFor_ = t;
  shown_ = text;
  return shown_;
}

}  // namespace pelta
