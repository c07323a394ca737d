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
  /// False when the last wait knows the terminal sent nothing, so its input need not be read.
  virtual bool terminalInputSeen() const { return true; }
};

}  // namespace pelta
