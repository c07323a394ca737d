#include "core/event_pump.h"

#include <algorithm>

namespace pelta {

namespace {
/// Sets a flag for the lifetime of a handler run, also when the run ends by an exception.
class Running {
 public:
  explicit Running(bool& flag) : flag_(flag) { flag_ = true; }
  ~Running() { flag_ = false; }
  Running(const Running&) = delete;
  Running& operator=(const Running&) = delete;

 private:
  bool& flag_;
};
}  // namespace

void EventPump::watch(int fd, unsigned events, IoHandler handler) {
  auto [it, added] = watches_.try_emplace(fd, Watch{events, std::move(handler)});
  if (!added) {
    it->second.events = events;
    it->second.handler = std::move(handler);
  }
}

void EventPump::setEvents(int fd, unsigned events) {
  if (auto it = watches_.find(fd); it != watches_.end()) it->second.events = events;
}

void EventPump::unwatch(int fd) {
  watches_.erase(fd);
}

int EventPump::addTimer(Millis at, std::function<void()> handler) {
  const int id = nextTimerId_++;
  timers_.emplace(id, Timer{at, std::move(handler)});
  return id;
}

void EventPump::serveTimers() {
  if (timers_.empty()) return;
  const Millis now = clock_.now();
  std::vector<int> due;
  for (const auto& [id, t] : timers_) {
    if (t.at <= now) due.push_back(id);
  }
  // A handler may add or cancel timers: each due one is looked up again before it runs.
  for (int id : due) {
    auto it = timers_.find(id);
    if (it == timers_.end()) continue;
    const auto handler = std::move(it->second.handler);
    timers_.erase(it);
    handler();
  }
}

void EventPump::armTimer() {
  if (armed_) return;
  armed_ = true;
  nextTick_ = clock_.now() + kTimerPeriod;
}

std::optional<Millis> EventPump::nextDeadline(std::optional<Millis> until) {
  std::optional<Millis> deadline = until;
  auto earliest = [&](Millis t) { deadline = deadline ? std::min(*deadline, t) : t; };
  if (armed_ && !inTick_) earliest(nextTick_);
  if (auto d = console_.inputDeadline()) earliest(*d);
  if (pauseUntil_) earliest(*pauseUntil_);
  for (const auto& [id, t] : timers_) earliest(t.at);
  return deadline;
}

void EventPump::wait(std::optional<Millis> until) {
  if (flush_) flush_();
  entries_.clear();
  for (const auto& [fd, w] : watches_) {
    if (!w.running) entries_.push_back({fd, w.events});
  }
  waiter_.wait(entries_, nextDeadline(until));
  if (wake_) wake_();
  // A lone ESC being timed is decided once its delay has passed, input or not.
  if (console_.inputDeadline()) console_.collectInput();

  // Handlers may watch and unwatch, and wait again, while others are served: serve from a copy
  // of what was ready, one kept for each depth of nested waits so that none is allocated anew.
  if (readyCopies_.size() <= depth_) readyCopies_.emplace_back();
  std::vector<PollEntry>& ready = readyCopies_[depth_];
  ready = entries_;
  ++depth_;
  struct Leave {
    std::size_t& depth;
    ~Leave() { --depth; }
  } leave{depth_};
  for (const PollEntry& e : ready) {
    if (e.ready == 0) continue;
    auto it = watches_.find(e.fd);
    if (it == watches_.end() || it->second.running) continue;
    const IoHandler handler = it->second.handler;  // a copy: the handler may unwatch itself
    it->second.running = true;
    auto done = [&] {
      if (auto again = watches_.find(e.fd); again != watches_.end()) again->second.running = false;
    };
    try {
      handler(e.ready);
      done();
    } catch (const DeviceError& error) {
      done();
      if (errorRule_) errorRule_(error);
    } catch (...) {
      done();
      throw;
    }
  }
  serveTimers();
  serveTimer();
}

void EventPump::serveTimer() {
  if (!armed_ || inTick_ || !onTimerTick_ || clock_.now() < nextTick_) return;
  nextTick_ += kTimerPeriod;
  {
    Running running(inTick_);
    onTimerTick_();
  }
  // Ticks that fell due while the handler ran are held as one, served at the next boundary.
  const Millis now = clock_.now();
  if (armed_ && nextTick_ <= now) nextTick_ = now;
}

void EventPump::pause(Millis ms) {
  const Millis until = clock_.now() + ms;
  const auto saved = pauseUntil_;
  pauseUntil_ = saved ? std::min(*saved, until) : until;
  while (clock_.now() < until) wait();
  pauseUntil_ = saved;
}

}  // namespace pelta
