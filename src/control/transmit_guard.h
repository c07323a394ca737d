// The transmitter's guard: whether the radio transmits, as its status reports say, and the
// transmit limit (TXLIMIT). A transmission that lasts longer than the limit is ended with a
// receive command, whoever keyed it: the operator, a client or the radio's own PTT. While the
// radio still transmits after it (it refused the command, or a microphone or foot switch holds
// its PTT), the receive command is sent again every kResend, one at a time, until a report shows
// it receiving; only then is the limit told as reached. In the last kCountdown of a transmission
// the seconds left are told every second; past the limit the line keeps the last of them.
//
// Who keyed it matters when the program cannot have seen the keying: at start-up and after the
// port was lost, the first report is judged. A transmission that no face of this run keyed (the
// radio was keyed before the program started, by its own PTT, or by a program that crashed) is
// given the limit's last kCountdown; a face's keying (the operator's TX key, a client's `T 1`)
// takes it over as its own, with the whole limit from then. A transmission whose keyer vanished
// while the port was lost (its client gone) is ended at once. A face still holding it keeps it.
//
// Nothing here waits or draws: the limit is a timer of the pump, the receive command goes
// through the program's request queue, and what the operator (or the log) is told goes to
// `told`.
#pragma once

#include <functional>
#include <optional>

#include "core/event_pump.h"
#include "link/radio_request.h"

namespace pelta {

class TransmitGuard {
 public:
  /// How long before the limit the seconds left are told.
  static constexpr Millis kCountdown = 30000;
  /// How often, past the limit, the receive command goes again while the radio transmits.
  static constexpr Millis kResend = 1000;

  /// What the guard tells: the whole seconds left before the limit, 0 once a report after the
  /// limit shows the radio receiving, or nothing once a transmission whose seconds were told
  /// ended before its limit.
  using Told = std::function<void(std::optional<int> secondsLeft)>;

  /// `limitSeconds` 0: no limit. `submit` takes the receive command at the limit.
  TransmitGuard(EventPump& pump, int limitSeconds, std::function<void(RadioRequest)> submit,
                Told told);
  ~TransmitGuard();
  TransmitGuard(const TransmitGuard&) = delete;
  TransmitGuard& operator=(const TransmitGuard&) = delete;

  /// The limit, from the settings once they are read.
  void setLimit(int seconds) { limitSeconds_ = seconds; }
  /// Every status report as it comes: whether it says the radio transmits.
  void noteReport(bool transmitting);
  /// A face of this run keyed the transmitter (the operator's TX key, a client's `T 1` sent).
  void noteKeyed();
  /// The face that keyed it is gone without ending the transmission (a client that vanished).
  void noteKeyerGone();
  /// The port was lost: the first report once the radio answers again is judged as at start-up.
  void noteOutage() { judgeNext_ = true; }
  /// True while the transmission is one that no face of this run keyed, counting down.
  bool sinceBeforeStart() const { return unowned_; }
  /// True while the newest report says the radio transmits.
  bool transmitting() const { return transmitting_; }
  /// The receive command, asking the status report that confirms it.
  static RadioRequest receiveRequest();

 private:
  std::optional<Millis> onTimer();
  /// Counts the transmission down to its end `lasts` from now.
  void startLimit(Millis lasts);
  void sendReceive();

  EventPump& pump_;
  int limitSeconds_;
  std::function<void(RadioRequest)> submit_;
  Told told_;
  bool transmitting_ = false;
  bool counting_ = false;        ///< the seconds left have been told for this transmission
  bool limitReached_ = false;    ///< this transmission has outlasted the limit
  bool receivePending_ = false;  ///< a receive command of the limit awaits its report
  Millis endsAt_ = 0;            ///< when the limit is reached
  bool judgeNext_ = true;        ///< the next report is the first since start-up or an outage
  bool keyed_ = false;           ///< a face of this run keyed the transmission and holds it
  bool keyerGone_ = false;       ///< the face that keyed it vanished
  bool unowned_ = false;         ///< no face of this run keyed it: its last kCountdown runs
  int timer_ = 0;
};

}  // namespace pelta
