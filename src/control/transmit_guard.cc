#include "control/transmit_guard.h"

#include <algorithm>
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
  const bool judged = std::exchange(judgeNext_, false);
  if (!transmitting) keyed_ = keyerGone_ = false;
  if (judged && transmitting) {
    if (keyerGone_) {
      // Its keyer vanished while the radio was out of reach: nobody is left to end it. The
      // receive command goes at once, ahead of everything, and again every kResend while the
      // radio still transmits, as past the limit.
      keyerGone_ = false;
      transmitting_ = true;
      sendReceive();
      startLimit(0);
      return;
    }
    if (!keyed_ && !unowned_ && limitSeconds_ > 0) {
      transmitting_ = true;
      unowned_ = true;
      startLimit(std::min<Millis>(kCountdown, Millis(limitSeconds_) * 1000));
      return;
    }
  }
  if (transmitting == transmitting_) return;
  transmitting_ = transmitting;
  pump_.cancelTimer(timer_);
  timer_ = 0;
  if (!transmitting) {
    unowned_ = false;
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
  startLimit(Millis(limitSeconds_) * 1000);
}

void TransmitGuard::noteKeyed() {
  keyed_ = true;
  keyerGone_ = false;
  if (!unowned_) return;
  // Taken over: from now on it is the keyer's own, with the whole limit.
  unowned_ = false;
  pump_.cancelTimer(timer_);
  timer_ = 0;
  if (std::exchange(counting_, false)) told_(std::nullopt);
  if (limitSeconds_ > 0 && !limitReached_) startLimit(Millis(limitSeconds_) * 1000);
}

void TransmitGuard::noteKeyerGone() {
  keyed_ = false;
  keyerGone_ = true;
}

void TransmitGuard::startLimit(Millis lasts) {
  pump_.cancelTimer(timer_);
  endsAt_ = pump_.now() + lasts;
  const Millis countdownAt = endsAt_ - kCountdown;
  timer_ = pump_.addTimerEvent(countdownAt > pump_.now() ? countdownAt : pump_.now(),
                               [this] { return onTimer(); });
}

void TransmitGuard::sendReceive() {
  receivePending_ = true;
  RadioRequest r = receiveRequest();
  // Its time-out is the guard's own, a resend period: one that cannot go (its port lost) or is
  // not answered is sent again a second on, not held up for ten seconds and then parked until
  // an operator, who may be away, acknowledges a report.
  r.hasOwnTimeout = true;
  r.ownTimeout = kResend;
  r.done = [this](const Reply&) { receivePending_ = false; };
  r.rejected = [] {};  // answered here: sent again in a second, no notice each time
  submit_(std::move(r));
}

std::optional<Millis> TransmitGuard::onTimer() {
  const Millis left = endsAt_ - pump_.now();
  if (left <= 0) {
    // Until a report shows the radio receiving (noteReport cancels this timer), whatever the
    // answer to the last receive command was: a rejection, a time-out, or a report that still
    // says TX. One at a time: a command that has not been answered yet is not sent twice.
    limitReached_ = true;
    if (!receivePending_) sendReceive();
    return kResend;
  }
  counting_ = true;
  // Told in whole seconds, rounded up, each time a whole second has gone.
  told_(static_cast<int>((left + 999) / 1000));
  const Millis toNext = left % 1000;
  return toNext == 0 ? 1000 : toNext;
}

}  // namespace pelta
