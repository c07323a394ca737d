/*
 * Simulates time, keyboard, serial line and waiting without real delays. Keys, arrivals and
 * outside happenings sit in maps ordered by virtual time, and all the fakes share one clock. A
 * wait that finds nothing ready jumps the clock to the earliest of these or the deadline, after
 * which the console and port hand out what has become due. A write to the port calls the radio
 * function and schedules its answer as a later arrival.
 */
#include "support/fakes.h"

#include <algorithm>

namespace pelta::testing {

TimeOfDay VirtualClock::timeOfDay() {
  // At 90500 ms this is 90 + 43200 = 43290 s, or 12:01:30; the hour wraps to 0 after twelve
  // virtual hours.
  const long s = static_cast<long>(now_ / 1000) + 12 * 3600;
  return TimeOfDay{static_cast<int>(s / 3600 % 24), static_cast<int>(s / 60 % 60),
                   static_cast<int>(s % 60)};
}

void FakeConsole::collectInput() {
  // The map's first entry is the earliest, and equal times keep insertion order, so keys queue in
  // the order typed.
  while (!scheduled_.empty() && scheduled_.begin()->first <= clock_.now()) {
    queue_.push_back(scheduled_.begin()->second);
    scheduled_.erase(scheduled_.begin());
  }
}

std::string FakeConsole::takeKey() {
  collectInput();
  if (queue_.empty()) return {};
  std::string key = queue_.front();
  queue_.pop_front();
  taken.push_back(key);
  return key;
}

void FakeConsole::type(const std::string& key, Millis after) {
  scheduled_.emplace(clock_.now() + after, key);
}

void FakeConsole::typeText(const std::string& text) {
  for (char c : text) type(std::string(1, c));
}

bool FakeConsole::keyDue() const {
  return !scheduled_.empty() && scheduled_.begin()->first <= clock_.now();
}

std::optional<Millis> FakeConsole::nextKeyTime() const {
  if (!queue_.empty()) return std::nullopt;  // already waiting: the program's own business
  if (scheduled_.empty()) return std::nullopt;
  return scheduled_.begin()->first;
}

void FakeSerial::open(const std::string& device) {
  // Throws before any state changes, so a failed open leaves the port as it was.
  if (failOpen) throw FatalError("cannot open " + device + ": No such file or directory");
  openedDevice = device;
  open_ = true;
}

std::string_view FakeSerial::read() {
  if (gone_ || !open_) return {};
  if (hangUp) {
    // Set before the throw, so the error comes once: later reads return empty until reopen()
    // succeeds.
    gone_ = true;
    throw DeviceError("read: Input/output error");
  }
  // The returned view points into this buffer, so the next read that gets this far invalidates it.
  taken_.clear();
  while (!incoming_.empty() && incoming_.begin()->first <= clock_.now()) {
    taken_ += incoming_.begin()->second;
    incoming_.erase(incoming_.begin());
  }
  return taken_;
}

void FakeSerial::reopen() {
  if (!lost()) return;
  if (failReopen) throw DeviceError("cannot open /dev/fake: No such file or directory");
  gone_ = false;
  // Cleared as well, or the next read() would lose the port again at once.
  hangUp = false;
  ++reopens;
}

bool FakeSerial::arrived() const {
  if (gone_ || !open_) return false;
  // A pending hang-up counts as readable, so that the program is woken to read and meets the
  // error.
  return hangUp || (!incoming_.empty() && incoming_.begin()->first <= clock_.now());
}

void FakeSerial::write(std::string_view data) {
  const std::string bytes(data);
  // With a count of 2, two writes throw and the third goes through; a failed one is neither
  // recorded nor passed to the radio.
  if (failWrites > 0) {
    --failWrites;
    throw DeviceError("write: Input/output error");
  }
  if (writeReopens) reopen();
  writes.push_back(bytes);
  if (radio) {
    std::string answer = radio(bytes);
    // Answering a write at 500 ms with a latency of 20 arrives at 520; an empty answer means the
    // radio stays silent.
    if (!answer.empty()) deliver(answer, latency);
  }
}

void FakeSerial::deliver(const std::string& bytes, Millis after) {
  incoming_.emplace(clock_.now() + after, bytes);
}

std::optional<Millis> FakeSerial::nextArrival() const {
  if (incoming_.empty()) return std::nullopt;
  return incoming_.begin()->first;
}

void FakeWaiter::wait(std::span<PollEntry> entries, std::optional<Millis> deadline) {
  ++waits;
  auto readyNow = [&] {
    bool any = false;
    for (PollEntry& e : entries) {
      // Readiness is rewritten on every pass, so nothing stale from an earlier wait remains.
      e.ready = 0;
      if (e.fd == kFakeTerminalFd && (e.events & kReadable) && console_.keyDue())
        e.ready = kReadable;
      if (e.fd == kFakeSerialFd && (e.events & kReadable) && port_.arrived()) e.ready = kReadable;
      if (e.fd == kFakeSerialFd && (e.events & kWritable)) e.ready |= kWritable;
      any = any || e.ready != 0;
    }
    return any;
  };
  if (!readyNow()) {
    std::optional<Millis> next = deadline;
    auto earliest = [&](std::optional<Millis> t) {
      // An empty time means that source has nothing scheduled and leaves the minimum alone.
      if (t) next = next ? std::min(*next, *t) : *t;
    };
    for (const PollEntry& e : entries) {
      if (e.fd == kFakeTerminalFd) earliest(console_.nextKeyTime());
      if (e.fd == kFakeSerialFd) earliest(port_.nextArrival());
    }
    if (!happenings_.empty()) earliest(happenings_.begin()->first);
    // Thrown before the clock moves. With stopAt at 1000, an event at 1000 still runs and one at
    // 1001 ends the run.
    if (!next || (stopAt && *next > *stopAt)) throw Idle();
    // A deadline already past must not turn the clock back.
    if (*next > clock_.now()) clock_.set(*next);
    // Looks again at the new time; if only the deadline was reached, no entry may be ready.
    readyNow();
  }
  if (!happenings_.empty() && happenings_.begin()->first <= clock_.now()) {
    // Moved out and erased before the call, because it may throw or schedule further happenings;
    // it must not run twice.
    std::function<void()> f = std::move(happenings_.begin()->second);
    happenings_.erase(happenings_.begin());
    f();
  }
  // A wait that returns again and again at the same moment is a busy loop.
  if (clock_.now() == lastNow_) {
    if (++sameTime_ > 100000) throw std::logic_error("busy loop: waits without time passing");
  } else {
    lastNow_ = clock_.now();
    sameTime_ = 0;
  }
}

}  // namespace pelta::testing
