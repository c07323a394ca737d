/*
 * Sends a status query whenever a period passes without an exchange and turns the outcome into an
 * answering or not answering state. start() arms the timer, noteExchange() moves it, and onTimer()
 * submits the query, whose completion comes back through onAnswer(). The state changes only in
 * setAnswering(), which also tells the owner.
 */
#include "control/liveness_probe.h"

#include "cat/commands.h"

namespace pelta {

LivenessProbe::LivenessProbe(EventPump& pump, Millis period,
                             std::function<void(RadioRequest)> submit,
                             std::function<void(bool)> changed,
                             std::function<void(const Reply&)> answered)
    : pump_(pump),
      period_(period),
      submit_(std::move(submit)),
      changed_(std::move(changed)),
      answered_(std::move(answered)) {}

LivenessProbe::~LivenessProbe() {
  pump_.cancelTimer(timer_);
}

void LivenessProbe::start() {
  if (timer_ || period_ <= 0) return;
  last_ = pump_.now();
  schedule();
}

void LivenessProbe::noteExchange() {
  last_ = pump_.now();
  // Before start() there is no timer to move, so an exchange made while the radio is being
  // identified arms nothing.
  if (timer_) schedule();
}

void LivenessProbe::schedule() {
  pump_.cancelTimer(timer_);
  timer_ = pump_.addTimerEvent(last_ + period_, [this] { return onTimer(); });
}

std::optional<Millis> LivenessProbe::onTimer() {
  const Millis now = pump_.now();
  // A probe still queued or unanswered is not doubled; the timer just comes round again a period
  // later.
  if (inFlight_) return period_;
  inFlight_ = true;
  last_ = now;
  submit_(requestFor(cat::askReports(), {.done = [this](const Reply& r) { onAnswer(r); },
                                         .resend = false,
                                         .hasOwnTimeout = true,
                                         .ownTimeout = kAnswerTimeout}));
  return period_;
}

void LivenessProbe::onAnswer(const Reply& reply) {
  inFlight_ = false;
  if (reply.kind == Reply::Kind::kTimeout) {
    setAnswering(false);
    return;
  }
  // Read before the state changes: the answer that ends a silence goes to changed_ alone, and
  // answered_ gets the ones after it. A rejection also proves that the radio is there.
  const bool was = answering_;
  setAnswering(true);
  if (was && reply.kind == Reply::Kind::kAnswer && answered_) answered_(reply);
}

void LivenessProbe::noteAlive() {
  setAnswering(true);
}

void LivenessProbe::setAnswering(bool answering) {
  // A probe that times out again says so again (the message may have been drawn over).
  if (answering == answering_ && answering) return;
  answering_ = answering;
  if (changed_) changed_(answering);
}

}  // namespace pelta
