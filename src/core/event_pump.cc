#include "core/event_pump.h"

#include <algorithm>

namespace pelta {

std::vector<EventPump::Watch>::iterator EventPump::find(int fd) {
  auto it = std::lower_bound(watches_.begin(), watches_.end(), fd,
                             [](const Watch& w, int f) { return w.fd < f; });
  return it != watches_.end() && it->fd == fd ? it : watches_.end();
}

std::vector<EventPump::Watch>::const_iterator EventPump::find(int fd) const {
  return const_cast<EventPump*>(this)->find(fd);
}

void EventPump::watch(int fd, unsigned events, IoHandler handler) {
  entriesStale_ = true;
  if (auto it = find(fd); it != watches_.end()) {
    // Watched anew: the descriptor under this number may not be the one watched before.
    waiter_.forget(fd);
    it->events = events;
    it->handler = std::move(handler);
    return;
  }
  auto at = std::lower_bound(watches_.begin(), watches_.end(), fd,
                             [](const Watch& w, int f) { return w.fd < f; });
  watches_.insert(at, Watch{fd, events, std::move(handler)});
}

void EventPump::setEvents(int fd, unsigned events) {
  if (auto it = find(fd); it != watches_.end() && it->events != events) {
    it->events = events;
    entriesStale_ = true;
  }
}

void EventPump::unwatch(int fd) {
  if (auto it = find(fd); it != watches_.end()) {
    watches_.erase(it);
    entriesStale_ = true;
    waiter_.forget(fd);
  }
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
  // Ids are unique: the one found is swapped out. (The order of the list does not matter:
  // timers that fall due together run in the order of their ids.)
  for (Timer& t : timers_) {
    if (t.id != id) continue;
    if (&t != &timers_.back()) t = std::move(timers_.back());
    timers_.pop_back();
    return;
  }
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
  std::sort(due_.begin(), due_.end());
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
  if (entriesStale_) {
    entries_.clear();
    for (const Watch& w : watches_) entries_.push_back({w.fd, w.events});
    entriesStale_ = false;
  }
  waiter_.wait(entries_, deadline);
  if (wake_) wake_();
  // Timers first: a time-out that has come wins over a reply that came with it.
  serveTimers();
  // Handlers may watch and unwatch while others are served: serve from a copy of what was ready.
  ready_.clear();
  for (const PollEntry& e : entries_) {
    if (e.ready != 0) ready_.push_back(e);
  }
  for (const PollEntry& e : ready_) {
    auto it = find(e.fd);
    if (it == watches_.end()) continue;
    const IoHandler handler = it->handler;  // a copy: the handler may unwatch itself
    try {
      handler(e.ready);
    } catch (const DeviceError& error) {
      if (errorRule_) errorRule_(error);
    }
  }
}

}  // namespace pelta
