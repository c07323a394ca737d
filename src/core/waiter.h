#pragma once

#include <optional>

#include "core/clock.h"

namespace pelta {

/// Blocks until terminal input or serial input may be there, or until the deadline.
/// Abstract so tests can advance a virtual clock instead. The real one is PollWaiter.
class Waiter {
 public:
  virtual ~Waiter() = default;
  virtual void wait(std::optional<Millis> deadline) = 0;
};

}  // namespace pelta
