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
    if (std::exchange(counting_, false)) told_(std::nullopt);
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
    timer_ = 0;
    counting_ = false;  // the message of the limit stays once the radio receives
    // Told once the radio has answered: from then on the status says it receives.
    RadioRequest r = receiveRequest();
    r.done = [this](const Reply&) { told_(0); };
    submit_(std::move(r));
    return std::nullopt;
  }
  counting_ = true;
  // Told in whole seconds, rounded up, each time a whole second has gone.
  told_(static_cast<int>((left + 999) / 1000));
  const Millis toNext = left % 1000;
  return toNext == 0 ? 1000 : toNext;
}

}  // namespace pelta
