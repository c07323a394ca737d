#include "control/operator_exchange.h"

#include <utility>

#include "screen/pause_notice.h"

namespace pelta {

OperatorExchange::~OperatorExchange() {
  pump_.cancelTimer(deadline_);
  pump_.cancelTimer(silenceTicker_);
}

void OperatorExchange::start(RadioRequest&& request) {
  // Held here until its completion; the callbacks capture no more than fits in a std::function's
  // own room, so an exchange allocates nothing of its own.
  current_ = std::move(request);
  const RadioRequest& req = *current_;
  if (!req.query.answer.empty() && !(req.resent && silenceTicker_)) {
    const bool ownTimeout = req.hasOwnTimeout;
    const Millis after = ownTimeout && req.ownTimeout > 0 ? req.ownTimeout : kTickPeriod;
    deadline_ =
        pump_.addTimerEvent(pump_.now() + after, [this, ownTimeout]() -> std::optional<Millis> {
          deadline_ = 0;
          // While the radio is silent its ticker counts the ticks: a request that times out
          // meanwhile adds none of its own.
          if (ownTimeout || silenceTicker_) {
            link_.timeOut();
          } else {
            tick(false);
          }
          return std::nullopt;
        });
  }
  Link::Rejected rejected;
  if (req.rejected) {
    rejected = [told = req.rejected](const std::string&) { told(); };
  } else if (req.notice) {
    rejected = req.notice;
  } else {
    rejected = [this](const std::string& command) { notices_.push_back(command); };
  }
  // A command that awaits nothing completes, and so leaves current_, inside start(): after the
  // link has read its query.
  link_.start(
      req.query, [this](const Reply& reply) { completed(reply); }, std::move(rejected));
}

void OperatorExchange::completed(const Reply& reply) {
  pump_.cancelTimer(deadline_);
  deadline_ = 0;
  if (!current_) return;  // the link completes each exchange once
  if (reply.kind != Reply::Kind::kTimeout || current_->hasOwnTimeout) {
    // Only its completion outlives the request.
    const bool answered = !current_->hasOwnTimeout && !current_->query.answer.empty();
    const std::function<void(const Reply&)> done = std::move(current_->done);
    current_.reset();
    // The radio answered: it is there.
    if (answered) ticks_ = 0;
    if (done) done(reply);
    return;
  }
  // Timed out: the request is sent again after its report, or its completion gets the time-out.
  auto req = std::move(current_);
  current_.reset();
  const std::string command = req->query.command;
  if (req->resend && req->timedOut) {
    // The report is its asker's screen's: shown, acknowledged and sent again there.
    auto told = req->timedOut;
    req->resent = true;
    startSilence();
    told(timeoutReport(command), std::move(*req));
    return;
  }
  if (req->resend) {
    req->resent = true;
    parked_.push_back(std::move(*req));
  } else if (req->done) {
    req->done(reply);
  }
  startSilence();
  if (!reportOpen_) openTimeoutNotice(command);
}

void OperatorExchange::showRejections() {
  if (noticeOpen_ || reportOpen_ || notices_.empty()) return;
  const std::string command = std::move(notices_.front());
  notices_.pop_front();
  noticeOpen_ = true;
  modes_.open(std::make_unique<PauseNotice>(ui_, "Bad command: " + command + std::string(12, ' '),
                                            true, [this] { noticeOpen_ = false; }));
}

bool OperatorExchange::silent() const {
  return reportOpen_ || !parked_.empty() || (current_ && current_->resent);
}

void OperatorExchange::startSilence() {
  if (silenceTicker_) return;
  silenceTicker_ =
      pump_.addTimerEvent(pump_.now() + kTickPeriod, [this]() -> std::optional<Millis> {
        if (!silent()) {
          silenceTicker_ = 0;
          return std::nullopt;
        }
        tick(true);
        return kTickPeriod;
      });
}

void OperatorExchange::tick(bool silence) {
  ++ticks_;
  const bool reportWasOpen = reportOpen_;
  // A fresh request times out at its own tick; one sent again after its report at the next
  // tick of the silence.
  if (current_ && link_.busy() && (!silence || current_->resent)) link_.timeOut();
  if (ticks_ >= kTicksBeforeExitOffer && !exitOpen_ && exitQuestion_) {
    exitOpen_ = true;
    if (reportOpen_ && !reportWasOpen) {
      exitAfterReport_ = true;  // the report this tick opened comes first
    } else {
      openExitQuestion({});
    }
  }
  ui_.beep();
}

void OperatorExchange::openExitQuestion(std::function<void()> then) {
  exitQuestion_([this, then = std::move(then)] {
    exitOpen_ = false;
    ticks_ = 0;
    if (then) then();
  });
}

void OperatorExchange::openTimeoutNotice(const std::string& command) {
  reportOpen_ = true;
  ui_.setColour(settings_.colorD);
  modes_.open(std::make_unique<PauseNotice>(ui_, timeoutReport(command), false,
                                            [this] { timeoutNoticeAcknowledged(); }));
}

std::string OperatorExchange::timeoutReport(const std::string& command) const {
  return "Communication port error.  cmd$ = " + command + " info$ = " + link_.latestReply();
}

void OperatorExchange::timeoutNoticeAcknowledged() {
  reportOpen_ = false;
  ui_.setColour(settings_.colorA);
  ui_.screen().moveTo(1, 1);
  if (acknowledged_) acknowledged_();
  if (std::exchange(exitAfterReport_, false)) {
    // The sixth tick's report was acknowledged: now the question, and only then the re-sends.
    openExitQuestion([this] { resendParked(); });
    return;
  }
  resendParked();
}

void OperatorExchange::resendParked() {
  // Sent again in the order they timed out: the oldest goes to the front last.
  std::deque<RadioRequest> again = std::move(parked_);
  parked_.clear();
  while (!again.empty()) {
    if (resend_) resend_(std::move(again.back()));
    again.pop_back();
  }
}

}  // namespace pelta
