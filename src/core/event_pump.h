// The event pump: every waiting loop of the program goes through wait(), which blocks until a
// watched descriptor is ready or the nearest deadline comes, and then serves the handlers.
//
// Descriptors are registered with handlers, in the manner of an ae-style event loop: watch(fd,
// events, handler) and unwatch(fd). The poll set is built from the registry at every wait, and
// the timeout is the time to the nearest deadline: the exchange timer's next tick, a lone ESC
// being timed, a pause, or the deadline the caller of wait() gives.
//
// A handler is never re-entered by its own event: while it runs, its descriptor is left out of
// the poll set (so a nested wait cannot spin on it) and its readiness is served afterwards. The
// handlers of different descriptors and the timer handler may run inside each other's nested
// waits.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "core/clock.h"
#include "core/console.h"
#include "core/errors.h"
#include "core/waiter.h"

namespace pelta {

class EventPump {
 public:
  static constexpr Millis kTimerPeriod = 10000;
  using IoHandler = std::function<void(unsigned ready)>;

  EventPump(Clock& clock, Waiter& waiter, Console& console)
      : clock_(clock), waiter_(waiter), console_(console) {}

  /// Serves `handler` whenever `fd` is ready for `events` (kReadable, kWritable; a hang-up is
  /// always reported). Watching a descriptor again replaces its events and handler.
  void watch(int fd, unsigned events, IoHandler handler);
  /// Changes the events of a watched descriptor; nothing when it is not watched.
  void setEvents(int fd, unsigned events);
  /// Stops serving `fd`; a readiness already seen but not yet served is dropped.
  void unwatch(int fd);
  bool watching(int fd) const { return watches_.count(fd) != 0; }

  /// A one-shot timer: `handler` runs at a wait boundary once `at` has come. Returns its id.
  int addTimer(Millis at, std::function<void()> handler);
  /// Cancels a timer that has not fired; nothing for an unknown id.
  void cancelTimer(int id) { timers_.erase(id); }

  /// The timer handler, served at each due tick while the timer is armed.
  void setTimerHandler(std::function<void()> onTimerTick) { onTimerTick_ = std::move(onTimerTick); }
  /// The error rule for a device failure thrown by a handler: the program goes on.
  void setErrorRule(std::function<void(const DeviceError&)> f) { errorRule_ = std::move(f); }
  /// Called before blocking: draw the screen model.
  void setFlush(std::function<void()> f) { flush_ = std::move(f); }
  /// Called after every wake-up (signals, terminal resize).
  void setWakeHook(std::function<void()> f) { wake_ = std::move(f); }

  /// Arms the timer; the first tick comes a full period later. Arming while armed changes nothing.
  void armTimer();
  /// Disarms the timer and drops a tick that is due but not yet served.
  void disarmTimer() { armed_ = false; }
  bool timerArmed() const { return armed_; }

  /// One wait boundary: flush the screen, block until a watched descriptor is ready or the
  /// nearest deadline (`until` included) has come, then serve.
  void wait(std::optional<Millis> until = std::nullopt);
  /// Serves what is ready now, without blocking.
  void serve() { wait(clock_.now()); }
  /// Wait boundaries until `ms` have passed (events keep being served).
  void pause(Millis ms);

  Millis now() { return clock_.now(); }

 private:
  struct Watch {
    unsigned events;
    IoHandler handler;
    bool running = false;
  };
  std::optional<Millis> nextDeadline(std::optional<Millis> until);
  void serveTimer();

  Clock& clock_;
  Waiter& waiter_;
  Console& console_;
  std::map<int, Watch> watches_;
  std::vector<PollEntry> entries_;
  std::deque<std::vector<PollEntry>> readyCopies_;  ///< one a depth of nested waits
  std::size_t depth_ = 0;
  std::function<void()> onTimerTick_;
  std::function<void(const DeviceError&)> errorRule_;
  std::function<void()> flush_;
  std::function<void()> wake_;
  bool armed_ = false;
  Millis nextTick_ = 0;
  bool inTick_ = false;
  std::optional<Millis> pauseUntil_;
  struct Timer {
    Millis at;
    std::function<void()> handler;
  };
  std::map<int, Timer> timers_;
  int nextTimerId_ = 1;
  void serveTimers();
};

}  // namespace pelta
