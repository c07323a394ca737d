// The real waiter: blocks in ppoll() on the watched descriptors until input, a deadline or a
// signal.
#pragma once

#include <poll.h>

#include <csignal>
#include <vector>

#include "core/clock.h"
#include "core/signals.h"
#include "core/waiter.h"

namespace pelta {

class PollWaiter : public Waiter {
 public:
  /// Construct after installSignalHandlers(): the mask that lets the recorded signals in during
  /// a wait is taken once, here.
  explicit PollWaiter(Clock& clock) : clock_(clock), mask_(waitMask()) {}

  /// Signals are let in only during the wait (see core/signals.h); an interrupted wait returns
  /// with nothing ready, and the caller looks at what the signal handlers recorded.
  void wait(std::span<PollEntry> entries, std::optional<Millis> deadline) override;

 private:
  Clock& clock_;
  sigset_t mask_;
  std::vector<pollfd> fds_;
};

}  // namespace pelta
