#include "control/status_poller.h"

#include <array>

#include "cat/commands.h"

namespace pelta {

StatusPoller::StatusPoller(const Settings& settings, Ui& ui, Link& link, Status& status, Send send,
                           std::function<void()> beforePass,
                           std::function<void(unsigned long)> shown)
    : settings_(settings),
      ui_(ui),
      link_(link),
      status_(status),
      send_(std::move(send)),
      beforePass_(std::move(beforePass)),
      passShown_(std::move(shown)) {}

long StatusPoller::reportsBroughtBy(const RadioRequest& request) {
  return request.query.unit.empty() ? 0 : request.query.reports;
}

void StatusPoller::noteReport(Millis now) {
  ++since_.reportsCame;
  if (stepReportsDue_ > 0) {
    --stepReportsDue_;
    owedUntil_ = now + kOwedPassGrace;  // the quiet spell counts from the last report
  }
}

void StatusPoller::noteRequest(const RadioRequest& request, Millis now) {
  if (const long reports = reportsBroughtBy(request); reports > 0) {
    stepReportsDue_ += reports;
    owedUntil_ = now + kOwedPassGrace;
  }
  since_.touches |= request.query.touches;
  since_.reportsDue += request.query.reports;
  if (state_ == State::kBetween) interrupted_ = true;
}

void StatusPoller::owe(Millis now) {
  if (link_.newestReport().empty()) return;
  since_.whole = true;
  owed_ = true;
  owedUntil_ = now;
}

namespace {
struct Query {
  void (Status::*take)(std::string_view);
  void (Status::*draw)();
};
constexpr std::array<Query, 3> kQueries = {{
    {&Status::takeVfoA, &Status::drawVfoARow},
    {&Status::takeVfoB, &Status::drawVfoBRow},
    {&Status::takeMemory, &Status::drawMemoryRow},
}};
}  // namespace

std::optional<Millis> StatusPoller::deadline() const {
  if (state_ == State::kIdle && owed_) return owedUntil_;
  return std::nullopt;
}

bool StatusPoller::run(Millis now) {
  switch (state_) {
    case State::kAwaiting:
      return false;
    case State::kBetween:
      // Keys typed meanwhile do not wait for the whole pass; nor does a query go out while the
      // reports of steps already sent are due.
      if (interrupted_ || stepReportsDue_ > 0) {
        giveWay(now);
      } else {
        while (next_ < kQueries.size() && !asked(next_)) ++next_;
        if (next_ == kQueries.size()) {
          finishPass();
        } else {
          query(next_);
        }
      }
      return true;
    case State::kIdle:
      if (!link_.reportWaiting() && !(owed_ && now >= owedUntil_)) return false;
      // Reports still due from steps sent are not coming after a quiet spell (a locked dial).
      if (now >= owedUntil_) stepReportsDue_ = 0;
      if (beforePass_) beforePass_();
      start();
      return true;
  }
  return false;
}

void StatusPoller::start() {
  owed_ = false;
  if (link_.newestReport().empty()) return;  // the radio has sent no report at all yet
  reportNumber_ = link_.reportCount();
  report_ = link_.takeReport();
  // The link gives out well-formed reports only; the status decodes it once for both of us.
  decoded_ = status_.takeReport(report_);
  ask_ = followUp(shownDecoded_, decoded_, since_);
  if (ask_ == FollowUp{false, false, false} && shown_ == report_) {
    // Our writes' report says what the panel shows: nothing to ask, nothing to draw.
    state_ = State::kIdle;
    finishWindow();
    if (passShown_) passShown_(reportNumber_);
    return;
  }
  // What the report says is shown at once; the other rows follow as their replies come.
  status_.drawStatusBox();
  state_ = State::kBetween;
  next_ = 0;
  interrupted_ = false;
}

void StatusPoller::query(std::size_t index) {
  state_ = State::kAwaiting;
  // Made where it is sent from; the completion captures no more than fits in a std::function's
  // own room.
  send_({.query = index == 0   ? cat::askFrequency(Vfo::kA)
                  : index == 1 ? cat::askFrequency(Vfo::kB)
                               : status_.memoryQuery(),
         .done = [this, index](const Reply& r) { answered(index, r); },
         .resend = false});
}

void StatusPoller::answered(std::size_t index, const Reply& r) {
  state_ = State::kBetween;
  if (r.kind == Reply::Kind::kTimeout) {
    interrupted_ = true;  // the pass is owed again
    return;
  }
  if (r.kind == Reply::Kind::kAnswer) {
    const Query& q = kQueries[index];
    (status_.*q.take)(r.text);
    (status_.*q.draw)();
  }
  next_ = index + 1;
}

void StatusPoller::giveWay(Millis now) {
  // Should the requests bring no report, this one is shown again.
  owed_ = true;
  owedUntil_ = now + kOwedPassGrace;
  state_ = State::kIdle;
  // What is drawn next without a colour of its own (the key legend) looks as after a pass.
  ui_.setColour(settings_.colorI);
}

bool StatusPoller::asked(std::size_t index) const {
  return index == 0 ? ask_.vfoA : index == 1 ? ask_.vfoB : ask_.memory;
}

void StatusPoller::finishPass() {
  state_ = State::kIdle;
  shown_ = report_;
  shownDecoded_ = decoded_;
  finishWindow();
  // The pass drew the status box and every row at its start and each row it asked for as its
  // reply came: the panel is drawn again only while a row has never had its reply.
  if (status_.allRowsKnown()) {
    ui_.setColour(settings_.colorI);  // as after the clock, the panel's last item
  } else {
    status_.drawPanel();
  }
  if (passShown_) passShown_(reportNumber_);
  // Reports that came meanwhile and say what this pass showed need no pass of their own, unless
  // the selected VFO's reply disagrees with the report (the dial moved and came back meanwhile).
  if (link_.newestReport() == report_ && status_.selectedRowAgrees()) link_.takeReport();
}

void StatusPoller::finishWindow() {
  // Reports still due from the writes (a status query's after the set's own) belong to them.
  const int due = since_.reportsDue - since_.reportsCame;
  since_ = due > 0 ? SincePass{.touches = since_.touches, .reportsDue = due} : SincePass{};
}

}  // namespace pelta
