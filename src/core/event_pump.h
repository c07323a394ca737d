// The event pump: the one place the program waits. wait() blocks until a watched descriptor is
// ready or the nearest timer is due, and then serves the handlers. Only the main loop calls it;
// no handler waits inside it.
//
// Descriptors are registered with handlers, in the manner of an ae-style event loop: watch(fd,
// events, handler) and unwatch(fd). The poll set is made from the registry when a watch has
// changed since the last wait (else the last one is used again), and the waiter is told of every
// descriptor no longer watched; the timeout is the time to the nearest timer or the caller's
// deadline.
//
// Timers are of one kind: a handler run once its time has come, which returns its next period
// (the timer runs again that long after it was due) or nothing (the timer ends).
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "core/clock.h"
#include "core/errors.h"
#include "core/waiter.h"

namespace pelta {

class EventPump {
 public:
  using IoHandler = std::function<void(unsigned ready)>;
  /// A timer's handler: its next period, or nothing to end the timer.
  using TimerHandler = std::function<std::optional<Millis>()>;

  EventPump(Clock& clock, Waiter& waiter) : clock_(clock), waiter_(waiter) {}

  /// Serves `handler` whenever `fd` is ready for `events` (kReadable, kWritable; a hang-up is
  /// always reported). Watching a descriptor again replaces its events and handler.
  void watch(int fd, unsigned events, IoHandler handler);
  /// Changes the events of a watched descriptor; nothing when it is not watched.
  void setEvents(int fd, unsigned events);
  /// Stops serving `fd`; a readiness already seen but not yet served is dropped.
  void unwatch(int fd);
  bool watching(int fd) const { return find(fd) != watches_.end(); }

  /// A timer due at `at`. Returns its id (never 0).
  int addTimerEvent(Millis at, TimerHandler handler);
  /// A timer that runs once.
  int addTimer(Millis at, std::function<void()> handler);
  /// Cancels a timer; nothing for an unknown id (or 0).
  void cancelTimer(int id);
  bool timerPending(int id) const;

  /// The error rule for a device failure thrown by a handler: the program goes on.
  void setErrorRule(std::function<void(const DeviceError&)> f) { errorRule_ = std::move(f); }
  /// Called before blocking: draw the screen model.
  void setFlush(std::function<void()> f) { flush_ = std::move(f); }
  /// Called after every wake-up (signals, terminal resize).
  void setWakeHook(std::function<void()> f) { wake_ = std::move(f); }

  /// One wait boundary: flush the screen, block until a watched descriptor is ready or the
  /// nearest timer (or `until`) has come, then serve.
  void wait(std::optional<Millis> until = std::nullopt);

  Millis now() { return clock_.now(); }

 private:
  struct Watch {
    int fd;
    unsigned events;
    IoHandler handler;
  };
  std::vector<Watch>::iterator find(int fd);
  std::vector<Watch>::const_iterator find(int fd) const;
  struct Timer {
    int id;
    Millis at;
    TimerHandler handler;
  };
  void serveTimers();
  Timer* findTimer(int id);

  Clock& clock_;
  Waiter& waiter_;
  /// By descriptor; a few, so a sorted vector.
  std::vector<Watch> watches_;
  /// The poll set of the last wait, and whether a watch has changed since.
  std::vector<PollEntry> entries_, ready_;
  bool entriesStale_ = true;
  std::function<void(const DeviceError&)> errorRule_;
  std::function<void()> flush_;
  std::function<void()> wake_;
  /// A few at a time, kept in a vector whose room is reused: adding and ending timers allocates
  /// nothing once the program runs.
  std::vector<Timer> timers_;
  std::vector<int> due_;
  int nextTimerId_ = 1;
};

}  // namespace pelta
