// The wait seam: block until a watched descriptor is ready or a deadline comes.
#pragma once

#include <optional>
#include <span>

#include "core/clock.h"

namespace pelta {

/// What a descriptor is watched for, and what it turned out to be ready for.
enum IoEvent : unsigned {
  kReadable = 1,
  kWritable = 2,
  kHangUp = 4,  ///< the other side is gone or the descriptor failed (reported whether asked or not)
};

/// One descriptor of a wait: `events` asked for, `ready` filled in by the waiter.
struct PollEntry {
  int fd;
  unsigned events;
  unsigned ready = 0;
};

/// Blocks until one of `entries` is ready, until `deadline` (at once when it has passed; never
/// without one), or until a signal. Abstract so tests can advance a virtual clock instead and
/// hand out fake descriptors. The real one is EpollWaiter.
class Waiter {
 public:
  virtual ~Waiter() = default;
  virtual void wait(std::span<PollEntry> entries, std::optional<Millis> deadline) = 0;
  /// Told when `fd` stops being watched (before it may be closed, and its number given to
  /// another descriptor): a waiter that keeps its set between waits drops it.
  virtual void forget(int /*fd*/) {}
};

}  // namespace pelta
