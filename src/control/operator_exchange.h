// What the operator sees of the exchanges with the radio: the time-out report and the re-send,
// the exit offer at every sixth tick of a silent radio, and the notice of a command the radio
// rejected. Nothing here waits: a report or a notice is a mode, and the radio stays served
// under it.
//
// Ticks. A request that awaits a reply times out 10 s after it went out. Its time-out is a tick:
// a beep, and one more tick counted. While a report is up, or requests that timed out wait for
// it, the radio is silent: a tick comes every 10 s (a beep each), and a request sent again after
// the report times out at the next one. Ticks are counted until the radio answers something or
// the operator declines the exit; at the sixth the exit is offered.
//
// At the sixth tick the exit question opens: over the report when one was already up, else once
// the report that the tick brought has been acknowledged.
//
// Reports. The first time-out opens the report ("Communication port error. ..."); time-outs
// while it is up add no second one. ESC on it sends again, in order, every request that timed
// out meanwhile and is to be sent again. A request with its own place for the report (an attached
// screen's) has it there instead: that screen shows it, and gives the request back after ESC.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/event_pump.h"
#include "core/settings.h"
#include "link/link.h"
#include "link/radio_request.h"
#include "screen/screen_mode.h"
#include "screen/ui.h"

namespace pelta {

class OperatorExchange {
 public:
  static constexpr Millis kTickPeriod = 10000;
  /// Ticks of a silent radio after which the exit is offered.
  static constexpr int kTicksBeforeExitOffer = 6;

  OperatorExchange(const Settings& settings, Ui& ui, Link& link, EventPump& pump, ModeStack& modes)
      : settings_(settings), ui_(ui), link_(link), pump_(pump), modes_(modes) {}
  ~OperatorExchange();
  OperatorExchange(const OperatorExchange&) = delete;
  OperatorExchange& operator=(const OperatorExchange&) = delete;

  /// Opens the exit question; its argument runs when the operator stays.
  void setExitQuestion(std::function<void(std::function<void()> declined)> f) {
    exitQuestion_ = std::move(f);
  }
  /// Told when the operator has acknowledged the time-out report.
  void setAcknowledged(std::function<void()> f) { acknowledged_ = std::move(f); }
  /// Where a request goes to be sent again after its report (the front of the queue).
  void setResend(std::function<void(RadioRequest)> f) { resend_ = std::move(f); }

  /// Sends the request; its completion runs when the exchange ends. Call only when !busy().
  void start(RadioRequest&& request);
  /// True while a request awaits its reply.
  bool busy() const { return link_.busy(); }
  /// Opens the notice of the next rejected command, unless a notice or the report is up.
  void showRejections();
  /// Ticks counted since the radio last answered.
  int ticks() const { return ticks_; }

 private:
  void completed(const Reply& reply);
  /// A tick: `silence` for the ticker of a silent radio, else the time-out of a fresh request.
  void tick(bool silence);
  void startSilence();
  bool silent() const;
  void openTimeoutNotice(const std::string& command);
  std::string timeoutReport(const std::string& command) const;
  void timeoutNoticeAcknowledged();
  void resendParked();
  /// Opens the exit question; `then` runs after the operator declined.
  void openExitQuestion(std::function<void()> then);

  const Settings& settings_;
  Ui& ui_;
  Link& link_;
  EventPump& pump_;
  ModeStack& modes_;
  std::function<void(std::function<void()>)> exitQuestion_;
  std::function<void(RadioRequest)> resend_;
  std::function<void()> acknowledged_;

  std::optional<RadioRequest> current_;  ///< the request in flight
  int deadline_ = 0;                     ///< its time-out (a fresh request's)
  int silenceTicker_ = 0;
  int ticks_ = 0;
  bool reportOpen_ = false, noticeOpen_ = false, exitOpen_ = false;
  /// The sixth tick opened the report: the exit question follows its acknowledgement.
  bool exitAfterReport_ = false;
  std::deque<RadioRequest> parked_;  ///< timed out, to be sent again after the report
  std::deque<std::string> notices_;  ///< rejected commands not yet shown
};

}  // namespace pelta
