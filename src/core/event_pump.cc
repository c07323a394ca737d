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

void EventPump::armTimer() {
  if (armed_) return;
  armed_ = true;
  nextTick_ = clock_.now() + kTimerPeriod;
}

std::optional<Millis> EventPump::nextDeadline() {
  std::optional<Millis> deadline;
  auto earliest = [&](Millis t) { deadline = deadline ? std::min(*deadline, t) : t; };
  if (armed_ && !inTick_) earliest(nextTick_);
  if (auto d = console_.inputDeadline()) earliest(*d);
  if (pauseUntil_) earliest(*pauseUntil_);
  return deadline;
}

void EventPump::wait() {
  if (flush_) flush_();
  // Replies already taken from the device are served without blocking: the arrival handler
  // delivers one reply a run, and the waits between runs must see each one.
  const bool replyWaits = port_ && !inSerial_ && port_->isOpen() && port_->buffered();
  bool terminalInput = false;
  if (!replyWaits) {
    waiter_.wait(nextDeadline());
    terminalInput = waiter_.terminalInputSeen();
  }
  if (wake_) wake_();
  // Typed keys are read when the terminal has sent some, or when a lone ESC is being timed.
  if (terminalInput || console_.inputDeadline()) console_.collectInput();
  serve();
}

void EventPump::serve() {
  if (!inSerial_ && port_ && onSerialData_ && port_->isOpen()) {
    std::size_t n = 0;
    try {
      n = port_->waiting();
    } catch (const DeviceError& e) {
      if (onDeviceError_) onDeviceError_(e);
    }
    if (n > 0) {
      Running running(inSerial_);
      onSerialData_();
    }
  }
  if (armed_ && !inTick_ && onTimerTick_ && clock_.now() >= nextTick_) {
    nextTick_ += kTimerPeriod;
    {
      Running running(inTick_);
      onTimerTick_();
    }
    // Ticks that fell due while the handler ran are held as one, served at the next boundary.
    const Millis now = clock_.now();
    if (armed_ && nextTick_ <= now) nextTick_ = now;
  }
}

void EventPump::pause(Millis ms) {
  const Millis until = clock_.now() + ms;
  const auto saved = pauseUntil_;
  pauseUntil_ = saved ? std::min(*saved, until) : until;
  while (clock_.now() < until) wait();
  pauseUntil_ = saved;
}

}  // namespace pelta
