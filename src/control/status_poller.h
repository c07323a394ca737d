// The status pass: for each new status report, the status box at once, then the VFO A, VFO B
// and memory rows from their replies (FA, FB, MR), one query at a time. A report that answers
// writes of ours is followed only by the queries for what they may have changed and the report
// cannot say (control/follow_up.h).
//
// States:
//   idle      no pass. A pass starts when a report is waiting, or when a pass is owed and its
//             grace has run out.
//   awaiting  a query of the pass is at the radio; its reply (or its time-out) moves the pass on.
//   between   a reply came; the next query goes out, or the pass ends after the last.
// Transitions out of `between`:
//   - a request of the operator or a client went out meanwhile: the pass gives way (back to idle,
//     owed). The request brings a report of its own as a rule; the owed pass waits up to
//     kOwedPassGrace for it, and then runs again on the report it had.
//   - steps are still due to report (see below): the pass gives way too, since its query's reply
//     would only come behind their reports and hold back every key typed meanwhile.
// A query that times out ends the pass as given way (the time-out report is the exchange's).
//
// The rule for steps: each step the radio takes (UP;, DN;, RU;, RD;) brings one status report.
// A run of steps written at once brings one report a step. While reports are due, each that
// comes counts one down; a spell without reports of kOwedPassGrace after the last one ends the
// count (a locked dial takes no step and reports nothing).
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "control/follow_up.h"
#include "core/clock.h"
#include "core/settings.h"
#include "link/link.h"
#include "link/radio_request.h"
#include "screen/ui.h"
#include "status/status.h"

namespace pelta {

class StatusPoller {
 public:
  /// How long a pass that gave way waits for the report the requests bring, and how long the
  /// line may stay quiet while step reports are due (a step's report takes about 100 ms at
  /// 4800 baud).
  static constexpr Millis kOwedPassGrace = 300;

  /// Starts a query's exchange, taking the request.
  using Send = std::function<void(RadioRequest&&)>;

  /// `send` starts a query's exchange; `beforePass` runs as a pass begins (the key legend);
  /// `shown` is told the number of the report a whole pass has shown.
  StatusPoller(const Settings& settings, Ui& ui, Link& link, Status& status, Send send,
               std::function<void()> beforePass, std::function<void(unsigned long)> shown);

  /// Every status report as it comes.
  void noteReport(Millis now);
  /// A request of the operator or a client goes out.
  void noteRequest(const RadioRequest& request, Millis now);
  /// The newest report is owed a whole pass now (the radio may have changed while the operator
  /// read a report).
  void owe(Millis now);
  /// Moves the pass on as far as it goes without waiting; true when it did something.
  bool run(Millis now);
  /// True while a pass is under way.
  bool inPass() const { return state_ != State::kIdle; }
  /// The report the last pass showed ("" before the first).
  const std::string& shownReport() const { return report_; }
  /// When to look again even without an event: an owed pass's grace.
  std::optional<Millis> deadline() const;

  /// The number of status reports that a run of steps brings.
  static long reportsBroughtBy(const RadioRequest& request);

 private:
  enum class State { kIdle, kAwaiting, kBetween };
  void start();
  void query(std::size_t index);
  void answered(std::size_t index, const Reply& reply);
  void giveWay(Millis now);
  void finishPass();
  bool asked(std::size_t index) const;
  /// What happened since the last pass starts again from now.
  void finishWindow();

  const Settings& settings_;
  Ui& ui_;
  Link& link_;
  Status& status_;
  Send send_;
  std::function<void()> beforePass_;
  std::function<void(unsigned long)> passShown_;

  State state_ = State::kIdle;
  std::size_t next_ = 0;       ///< the next query of the pass
  bool interrupted_ = false;   ///< a request went out since the pass's last reply
  std::string report_;         ///< the report the pass shows
  cat::StatusReport decoded_;  ///< what it says
  unsigned long reportNumber_ = 0;
  bool owed_ = false;  ///< a pass gave way: the newest report is owed a whole pass
  Millis owedUntil_ = 0;
  long stepReportsDue_ = 0;
  /// The report the last pass that ended showed, and what happened since.
  std::optional<std::string> shown_;
  std::optional<cat::StatusReport> shownDecoded_;  ///< what it says
  SincePass since_;
  FollowUp ask_;  ///< the queries of the pass under way
};

}  // namespace pelta
