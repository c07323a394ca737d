#include "control/transmit_guard.h"

#include <utility>

#include "cat/commands.h"

namespace pelta {

TransmitGuard::TransmitGuard(EventPump& pump, int limitSeconds,
                             std::function<void(RadioRequest)> submit, Told told)
    : pump_(pump),
      limitSeconds_(limitSeconds),
      submit_(std::move(submit)),
      told_(std::move(told)) {}

TransmitGuard::~TransmitGuard() {
  pump_.cancelTimer(timer_);
}

RadioRequest TransmitGuard::receiveRequest() {
  return requestFor(cat::thenStatus(cat::receive()));
}

void TransmitGuard::noteReport(bool transmitting) {
  if (transmitting == transmitting_) return;
  transmitting_ = transmitting;
  pump_.cancelTimer(timer_);
  timer_ = 0;
  if (!transmitting) {
    const bool counting = std::exchange(counting_, false);
    if (std::exchange(limitReached_, false)) {
      told_(0);
    } else if (counting) {
      told_(std::nullopt);
    }
    return;
  }
  if (limitSeconds_ <= 0) return;
  // The transmission counts from the first report that shows it.
  endsAt_ = pump_.now() + Millis(limitSeconds_) * 1000;
  const Millis countdownAt = endsAt_ - kCountdown;
  timer_ = pump_.addTimerEvent(countdownAt > pump_.now() ? countdownAt : pump_.now(),
                               [this] { return onTimer(); });
}

std::optional<Millis> TransmitGuard::onTimer() {
  const Millis left = endsAt_ - pump_.now();
  if (left <= 0) {
    // Until a report shows the radio receiving (noteReport cancels this timer), whatever the
    // answer to the last receive command was: a rejection, a time-out, or a report that still
    // says TX. One at a time: a command that has not been answered yet is not sent twice.
    limitReached_ = true;
    if (!receivePending_) {
      receivePending_ = true;
      RadioRequest r = receiveRequest();
      r.done = [this](const Reply&) { receivePending_ = false; };
      r.rejected = [] {};  // answered here: sent again in a second, no notice each time
      submit_(std::move(r));
    }
    return kResend;
  }
  counting_ = true;
  // Told in whole seconds, rounded up, each time a whole second has gone.
  told_(static_cast<int>((left + 999) / 1000));
  const Millis toNext = left % 1000;
  return toNext == 0 ? 1000 : toNext;
}

}  // namespace pelta
