// The real waiter: blocks in epoll_pwait() on the watched descriptors until input, a deadline or
// a signal.
//
// The kernel keeps the set between waits, so a wait costs the same however many descriptors are
// watched (a terminal, the port, the listeners, every client), and only the ready ones are looked
// at. Each wait compares what is asked with what the kernel holds and changes only what differs:
// a wait whose set is as before makes no other call. A descriptor the pump stops watching is
// dropped at once (forget), so that a descriptor closed and opened again under the same number
// is registered anew.
#pragma once

#include <sys/epoll.h>

#include <csignal>
#include <vector>

#include "core/clock.h"
#include "core/waiter.h"

namespace pelta {

class EpollWaiter : public Waiter {
 public:
  /// Construct after installSignalHandlers(): the mask that lets the recorded signals in during
  /// a wait is taken once, here. Throws FatalError when the kernel gives no epoll instance.
  explicit EpollWaiter(Clock& clock);
  ~EpollWaiter() override;
  EpollWaiter(const EpollWaiter&) = delete;
  EpollWaiter& operator=(const EpollWaiter&) = delete;

  /// Signals are let in only during the wait (see core/signals.h); an interrupted wait returns
  /// with nothing ready, and the caller looks at what the signal handlers recorded. A descriptor
  /// that is not open is reported as hung up, one that cannot be waited on (a regular file) as
  /// ready for what it was asked, as poll() reports them.
  void wait(std::span<PollEntry> entries, std::optional<Millis> deadline) override;
  void forget(int fd) override;

 private:
  /// What the kernel holds for one descriptor number, and its place in the wait's entries.
  struct Slot {
    bool held = false;
    unsigned events = 0;
    unsigned seen = 0;  ///< the wait that last asked for it
    std::size_t entry = 0;
  };
  /// Brings the kernel's set to `entries`; true when some entry is ready already (a descriptor
  /// that is not open, or one that is always ready).
  bool sync(std::span<PollEntry> entries);
  void drop(int fd);
  /// Runs the handlers of the signals a wait lets in that are pending now.
  void letSignalsIn();

  Clock& clock_;
  sigset_t mask_;
  int epfd_;
  unsigned waits_ = 0;
  std::vector<Slot> slots_;  ///< by descriptor number
  std::vector<int> held_;    ///< the descriptors the kernel holds
  std::vector<epoll_event> events_;
};

}  // namespace pelta
