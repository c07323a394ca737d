#include "core/event_pump.h"

#include <algorithm>

namespace pelta {

void EventPump::watch(int fd, unsigned events, IoHandler handler) {
  watches_[fd] = std::move(handler);
  events_[fd] = events;
}

void EventPump::setEvents(int fd, unsigned events) {
  if (auto it = events_.find(fd); it != events_.end()) it->second = events;
}

void EventPump::unwatch(int fd) {
  watches_.erase(fd);
  events_.erase(fd);
}

int EventPump::addTimerEvent(Millis at, TimerHandler handler) {
  const int id = nextTimerId_++;
  timers_.push_back(Timer{id, at, std::move(handler)});
  return id;
}

int EventPump::addTimer(Millis at, std::function<void()> handler) {
  return addTimerEvent(at, [h = std::move(handler)]() -> std::optional<Millis> {
    h();
    return std::nullopt;
  });
}

EventPump::Timer* EventPump::findTimer(int id) {
  for (Timer& t : timers_) {
    if (t.id == id) return &t;
  }
  return nullptr;
}

void EventPump::cancelTimer(int id) {
  std::erase_if(timers_, [id](const Timer& t) { return t.id == id; });
}

bool EventPump::timerPending(int id) const {
  return std::any_of(timers_.begin(), timers_.end(), [id](const Timer& t) { return t.id == id; });
}

void EventPump::serveTimers() {
  if (timers_.empty()) return;
  const Millis now = clock_.now();
  due_.clear();
  for (const Timer& t : timers_) {
    if (t.at <= now) due_.push_back(t.id);
  }
  // A handler may add or cancel timers: each due one is looked up again before it runs. Ids grow
  // with time of creation, so timers due together run in the order they were made.
  for (int id : due_) {
    Timer* t = findTimer(id);
    if (!t) continue;
    TimerHandler handler = std::move(t->handler);  // the handler may cancel its own timer
    const Millis wasDue = t->at;
    std::optional<Millis> period;
    try {
      period = handler();
    } catch (...) {
      // A handler that failed is done: the program may go on serving (to end cleanly).
      cancelTimer(id);
      throw;
    }
    t = findTimer(id);
    if (!t) continue;
    if (period) {
      // Periods that fell due while the program was busy are held as one.
      t->at = std::max(wasDue + *period, clock_.now());
      t->handler = std::move(handler);
    } else {
      cancelTimer(id);
    }
  }
}

void EventPump::wait(std::optional<Millis> until) {
  if (flush_) flush_();
  std::optional<Millis> deadline = until;
  for (const Timer& t : timers_) deadline = deadline ? std::min(*deadline, t.at) : t.at;
  entries_.clear();
  for (const auto& [fd, events] : events_) entries_.push_back({fd, events});
  waiter_.wait(entries_, deadline);
  if (wake_) wake_();
  // Timers first: a time-out that has come wins over a reply that came with it.
  serveTimers();
  // Handlers may watch and unwatch while others are served: serve from a copy of what was ready.
  ready_ = entries_;
  for (const PollEntry& e : ready_) {
    if (e.ready == 0) continue;
    auto it = watches_.find(e.fd);
    if (it == watches_.end()) continue;
    const IoHandler handler = it->second;  // a copy: the handler may unwatch itself
    try {
      handler(e.ready);
    } catch (const DeviceError& error) {
      if (errorRule_) errorRule_(error);
    }
  }
}

}  // namespace pelta
