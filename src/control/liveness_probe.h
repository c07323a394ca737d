// The liveness probe. Between exchanges the program sends nothing and relies on the radio's
// automatic reports, so a radio switched off would go unnoticed, and one switched on again
// starts with its automatic reports off. So when no exchange has taken place for an idle period
// (kIdlePeriod), "AI1;" goes out: the radio answers with a status report, which proves it is there
// and turns its automatic reports on again.
//
// The probe's time-out is its own: no report for the operator to acknowledge. The radio then
// counts as not answering until it answers again (the probe goes on every period), or
// until any status report comes.
#pragma once

#include <functional>

#include "core/event_pump.h"
#include "link/radio_request.h"

namespace pelta {

class LivenessProbe {
 public:
  static constexpr Millis kIdlePeriod = 10000;
  /// How long the probe waits for its answer (about 100 ms of line time at 4800 baud): short, so
  /// that a request made meanwhile never waits long behind a probe of a radio that is off.
  static constexpr Millis kAnswerTimeout = 1000;

  /// `submit` queues the probe; `changed` is told when the radio stops or starts answering;
  /// `answered` gets each answer of the probe while the radio is answering.
  LivenessProbe(EventPump& pump, Millis period, std::function<void(RadioRequest)> submit,
                std::function<void(bool answering)> changed,
                std::function<void(const Reply&)> answered);
  ~LivenessProbe();
  LivenessProbe(const LivenessProbe&) = delete;
  LivenessProbe& operator=(const LivenessProbe&) = delete;

  /// Starts probing (once the radio has been identified); nothing with a period of 0.
  void start();
  /// An exchange went out: the idle period starts again (its timer with it, so that it falls due
  /// once, when the period is over).
  void noteExchange();
  /// A status report came: the radio is there.
  void noteAlive();
  bool answering() const { return answering_; }

 private:
  std::optional<Millis> onTimer();
  /// The timer, due a period after the last exchange.
  void schedule();
  void onAnswer(const Reply& reply);
  void setAnswering(bool answering);

  EventPump& pump_;
  Millis period_;
  std::function<void(RadioRequest)> submit_;
  std::function<void(bool)> changed_;
  std::function<void(const Reply&)> answered_;
  int timer_ = 0;
  Millis last_ = 0;
  bool inFlight_ = false;
  bool answering_ = true;
};

}  // namespace pelta
