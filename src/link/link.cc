#include "link/link.h"

#include <algorithm>
#include <utility>

#include "cat/replies.h"
#include "core/host_port.h"
#include "core/text.h"

namespace pelta {

std::string Link::portDevice(const std::string& portText) {
  if (portText.size() == 1 && portText[0] >= '1' && portText[0] <= '4') {
    return "/dev/ttyS" + std::to_string(portText[0] - '1');
  }
  if (!portText.empty() && portText[0] == '/') return portText;
  if (parseHostPort(portText)) return portText;
  throw FatalError("COM=" + portText +
                   " names no serial port (1 to 4, a device path, or HOST:PORT)");
}

Link::~Link() {
  cancelTimers();
}

void Link::cancelTimers() {
  for (int* timer : {&connectTimer_, &writeTimer_, &gapTimer_, &holdTimer_, &reopenTimer_}) {
    cancel(*timer);
  }
}

void Link::cancel(int& timer) {
  if (timer == 0) return;
  pump_.cancelTimer(timer);
  timer = 0;
}

void Link::openPort(const std::string& device, std::function<void()> opened) {
  network_ = parseHostPort(device).has_value();
  replyGap_ = network_ ? kReplyGapNetworkMs : kReplyGapMs;
  port_.open(device);
  syncWatch();
  if (!port_.connecting()) {
    if (opened) opened();
    return;
  }
  opened_ = std::move(opened);
  connectTimer_ = pump_.addTimer(pump_.now() + kConnectTimeoutMs, [this, device] {
    connectTimer_ = 0;
    if (!port_.connecting()) return;
    closePort();
    throw FatalError("cannot reach " + device + ": timed out");
  });
}

void Link::closePort() {
  cancelTimers();
  lost_ = reconnecting_ = false;
  owed_.clear();
  unsettled_ = false;
  if (watchedFd_ >= 0) pump_.unwatch(watchedFd_);
  watchedFd_ = -1;
  watchedEvents_ = 0;
  port_.close();
}

void Link::syncWatch() {
  const int fd = port_.pollFd();
  const bool connecting = port_.connecting();
  const bool pending = port_.outputPending();
  unsigned events = connecting || pending ? kReadable | kWritable : kReadable;
  if (holdTimer_ != 0 && !connecting) events &= ~kReadable;
  if (fd < 0) events = 0;
  if (!pending) cancel(writeTimer_);
  if (fd == watchedFd_ && events == watchedEvents_) return;  // as the pump has it already
  if (fd != watchedFd_ && watchedFd_ >= 0) pump_.unwatch(watchedFd_);
  watchedFd_ = fd;
  watchedEvents_ = events;
  if (fd < 0) return;
  if (events == 0) {
    // Not even a hang-up is looked for meanwhile: the read when the hold ends sees it.
    if (pump_.watching(fd)) pump_.unwatch(fd);
  } else if (pump_.watching(fd)) {
    pump_.setEvents(fd, events);
  } else {
    pump_.watch(fd, events, [this](unsigned ready) { onPortReady(ready); });
  }
}

void Link::syncHold() {
  if (holdTimer_ != 0 || network_ || rxBuffer_.empty()) return;
  // An owed answer comes before any other reply.
  const std::string_view awaited = !owed_.empty() ? std::string_view(owed_)
                                   : awaiting_    ? std::string_view(awaited_)
                                                  : std::string_view();
  const std::size_t due = cat::bytesStillDue(rxBuffer_, awaited);
  if (due < kHoldFewestBytes) return;  // a wake-up for each is as cheap as a hold
  // Rounded up: a hold that ends a fraction of a byte early finds the last byte missing and
  // wakes once more for it.
  const Millis wait = static_cast<Millis>((static_cast<long>(due) * kByteMicros + 999) / 1000);
  holdTimer_ = pump_.addTimer(pump_.now() + wait, [this] {
    holdTimer_ = 0;
    // Read at once what came meanwhile; what is still missing is watched for again.
    onSerialData();
    syncWatch();
  });
  syncWatch();
}

void Link::onPortReady(unsigned ready) {
  const bool wasConnecting = port_.connecting();
  // A connection made again that fails costs a beep only when a command waited for it.
  const bool commandWaits = port_.outputPending();
  try {
    if (wasConnecting) {
      if (ready & (kWritable | kHangUp)) port_.finishConnect();
    } else {
      if (ready & kWritable) port_.flush();
      if (ready & (kReadable | kHangUp)) onSerialData();
    }
  } catch (const DeviceError& e) {
    if (!lost_) {
      syncWatch();
      throw;
    }
    reconnecting_ = false;
    failed(e, commandWaits);
    return;
  } catch (...) {
    syncWatch();
    throw;
  }
  syncWatch();
  if (wasConnecting && !port_.connecting()) {
    cancel(connectTimer_);
    if (auto opened = std::exchange(opened_, nullptr)) opened();
    if (std::exchange(reconnecting_, false) && lost_) reopened();
  }
}

void Link::tell(PortEvent event) {
  if (portEvents_) portEvents_(event);
}

void Link::reopened() {
  reopenTold_ = true;
  tell(PortEvent::kReopened);
}

void Link::failed(const DeviceError& e, bool tellErrorRule) {
  syncWatch();
  if (port_.isOpen() && port_.lost()) {
    // What came of a reply before the hang-up is not the start of the next one, and a command
    // in flight is never sent again on the port once it is back: what the radio did with it is
    // not known, and its sender may be gone (a `T 1` whose client vanished meanwhile). It ends
    // by its answer or its time-out, as any other.
    rxBuffer_.clear();
    damaged_ = kNoiseRetries;
    askAgain_ = false;
    // Whatever was owed or is still to come of what was sent is not known any more.
    owed_.clear();
    unsettled_ = true;
    if (!lost_) {
      lost_ = true;
      reopenTold_ = false;
      tell(PortEvent::kLost);
    }
    if (!reopenTimer_) {
      reopenTimer_ =
          pump_.addTimerEvent(pump_.now() + kReopenPeriodMs, [this] { return tryReopen(); });
    }
  }
  if (tellErrorRule && errorRule_) errorRule_(e);
}

std::optional<Millis> Link::tryReopen() {
  if (!lost_ || !port_.isOpen()) {
    reopenTimer_ = 0;
    return std::nullopt;
  }
  if (!port_.lost()) {
    // A command's write opened it meanwhile: the radio is asked all the same, once connected.
    if (port_.connecting()) {
      reconnecting_ = true;  // onPortReady tells how it ends
      return kReopenPeriodMs;
    }
    reopenTimer_ = 0;
    if (!reopenTold_) reopened();
    return std::nullopt;
  }
  try {
    port_.reopen();
  } catch (const DeviceError&) {
    return kReopenPeriodMs;  // not there yet
  }
  syncWatch();
  if (port_.connecting()) {
    reconnecting_ = true;
    return kReopenPeriodMs;
  }
  reopenTimer_ = 0;
  reopened();
  return std::nullopt;
}

void Link::onSerialData() {
  std::string_view bytes;
  try {
    bytes = port_.read();
  } catch (const DeviceError& e) {
    failed(e);
    return;
  }
  const bool came = !bytes.empty();
  while (!bytes.empty()) {
    // Up to and with the next ";", or the rest.
    const std::size_t end = bytes.find(';');
    std::string_view piece = bytes.substr(0, end == std::string_view::npos ? end : end + 1);
    bytes.remove_prefix(piece.size());
    // A radio that never ends a reply cannot grow memory: past twice the limit, only the newest
    // kRxLimit bytes stay.
    if (rxBuffer_.size() + piece.size() >= 2 * kRxLimit) {
      const std::size_t drop = rxBuffer_.size() + piece.size() - kRxLimit;
      const std::size_t fromBuffer = std::min(drop, rxBuffer_.size());
      rxBuffer_.erase(0, fromBuffer);
      piece.remove_prefix(drop - fromBuffer);
    }
    if (end == std::string_view::npos) {
      rxBuffer_.append(piece);
    } else if (rxBuffer_.empty()) {
      deliver(piece);  // a whole reply in one read: taken where it lies
    } else {
      rxBuffer_.append(piece);
      deliver(rxBuffer_);
      rxBuffer_.clear();
    }
  }
  if (std::exchange(askAgain_, false) && awaiting_) {
    // The reply came damaged and nothing after it answered: ask again at once.
    send(again_);
  }
  if (!came) return;  // nothing came: neither the gap nor a hold starts over
  syncGapTimer();
  syncHold();
}

void Link::syncGapTimer() {
  // Only once a reply has begun: a radio slow to begin its answer is not cut short.
  if (rxBuffer_.find_first_not_of("\r\n") == std::string::npos) {
    cancel(gapTimer_);  // the reply ended: no wake-up for a spell that cannot come
    return;
  }
  // Due a whole gap after these bytes, made again whenever bytes come: a reply that goes on past
  // the gap (a report and the answer read behind it) wakes nobody meanwhile.
  cancel(gapTimer_);
  gapTimer_ = pump_.addTimerEvent(pump_.now() + replyGap_, [this]() -> std::optional<Millis> {
    gapTimer_ = 0;
    if (rxBuffer_.find_first_not_of("\r\n") != std::string::npos) onReplyGap();
    return std::nullopt;
  });
}

void Link::onReplyGap() {
  // The reply's ";" was lost on the line: what came of it is line noise, and a query in flight
  // is asked again at once, as for any damaged reply.
  const std::string lost = std::exchange(rxBuffer_, {});
  ++noise_;
  if (!owed_.empty()) {
    owed_.clear();  // it was the owed answer, which comes first (see deliver())
    return;
  }
  if (awaiting_ && damaged_ < kNoiseRetries) {
    ++damaged_;
    noteAskedAgain(lost);
    send(again_);
  }
}

void Link::noteAskedAgain(std::string_view damaged) {
  // A fence is asked only its answer again. Bytes longer than that answer were another reply
  // of its (a report), so the answer comes twice: the second is owed once the first ends it.
  if (fence_ && !cat::mayHaveBeen(damaged, awaited_)) answerTwice_ = true;
}

void Link::deliver(std::string_view text) {
  const cat::Incoming in = cat::classify(text, model_);
  if (in.noiseBefore || in.kind == cat::ReplyKind::kNoise) ++noise_;
  if (!owed_.empty() && in.kind == cat::ReplyKind::kNoise) {
    // The radio answers in order: the first reply after a fence's last report is the answer it
    // owes, and this is it, damaged. Nothing is asked again: the reply of the exchange in
    // flight is still to come.
    owed_.clear();
    return;
  }
  if (!owed_.empty() && in.noiseBefore && in.kind != cat::ReplyKind::kReport) {
    // Noise that begins as the owed answer is what is left of it (its ";" lost), and the reply
    // behind it is the next one; other noise is only noise before the owed answer itself.
    const std::string_view before = text.substr(0, text.size() - in.reply.size());
    const std::size_t start = before.find_first_not_of("\r\n");
    if (start != std::string_view::npos && cat::answers(before.substr(start), owed_)) {
      owed_.clear();
    }
  }
  if (in.kind == cat::ReplyKind::kNoise) {
    // A query in flight is asked again.
    if (awaiting_ && damaged_ < kNoiseRetries) {
      ++damaged_;
      askAgain_ = true;
      noteAskedAgain(text);
    }
    return;
  }
  latestReply_.assign(in.reply);  // in the room it has: no allocation a reply
  if (std::exchange(lost_, false)) {
    // A command's write may have opened the port again before its timer did: unless this is a
    // report, the radio is asked for one all the same.
    if (!std::exchange(reopenTold_, true) && in.kind != cat::ReplyKind::kReport) {
      tell(PortEvent::kReopened);
    }
    tell(PortEvent::kBack);
  }
  if (!owed_.empty() && in.kind != cat::ReplyKind::kReport) {
    // The owed answer is given to nobody. Any other reply answers a later command (ID; is never
    // rejected: a "?;" is the exchange in flight's), so the owed one cannot come any more.
    const bool owedOne = in.kind != cat::ReplyKind::kRejection && cat::answers(in.reply, owed_);
    owed_.clear();
    if (owedOne) return;
  }
  if (in.kind == cat::ReplyKind::kRejection) {
    // The radio answers in order: a "?;" is for the oldest command that awaits nothing and has
    // not been answered past, else for the command whose reply is awaited.
    if (!unanswered_.empty()) {
      Sent sent = std::move(unanswered_.front());
      unanswered_.pop_front();
      rejectedBy(sent);
      return;
    }
    rejectedBy(last_);
    if (awaiting_) {
      // The fence's own answer still comes after the "?;" of one of its sets.
      if (fence_) owed_ = awaited_;
      finish(Reply::Kind::kRejected, latestReply_);
    }
    return;
  }
  // Any other reply comes after the radio took the commands written before it.
  unanswered_.clear();
  if (in.kind == cat::ReplyKind::kReport) {
    newestReport_ = latestReply_;
    ++reportSeq_;
    // While an answer is owed the radio has not yet come to the exchange in flight: a report
    // before that answer is an earlier command's or the radio's own, never one of its.
    if (awaiting_ && owed_.empty() && reportsLeft_ > 0) --reportsLeft_;
    if (reportObserver_) reportObserver_(newestReport_);
  }
  if (!awaiting_) return;
  if (cat::answers(in.reply, awaited_)) {
    if (std::exchange(answerTwice_, false)) owed_ = awaited_;
    finish(Reply::Kind::kAnswer, latestReply_, in.kind != cat::ReplyKind::kReport);
  } else if (in.kind == cat::ReplyKind::kReport && endsAtReports_ && reportsLeft_ == 0 &&
             damaged_ == 0 && owed_.empty()) {
    // The fence's last report: the radio has taken every set, and its answer is owed.
    owed_ = awaited_;
    finish(Reply::Kind::kAnswer, {});
  }
}

void Link::rejectedBy(Sent& sent) {
  // Each "?;" is told once.
  if (auto rejected = std::exchange(sent.rejected, nullptr)) rejected(sent.command);
}

void Link::finish(Reply::Kind kind, std::string_view text, bool everythingIn) {
  awaiting_ = false;
  askAgain_ = false;
  // A command sent again brings its reports twice.
  if (everythingIn && damaged_ == 0) {
    unsettled_ = false;
  } else if (reportsLeft_ > 0 || damaged_ > 0) {
    unsettled_ = true;
  }
  // Made in the room the last reply had: no allocation a reply. A completion that ends another
  // exchange meanwhile gets a reply of its own.
  Reply reply = std::exchange(spareReply_, {});
  reply.kind = kind;
  reply.text.assign(text);
  if (auto done = std::exchange(done_, nullptr)) done(reply);
  spareReply_ = std::move(reply);
}

const std::string& Link::takeReport() {
  takenSeq_ = reportSeq_;
  return newestReport_;
}

void Link::send(std::string_view command) {
  try {
    written_.assign(command);
    written_ += '\r';
    port_.write(written_);
    syncWatch();
    if (port_.outputPending() && writeTimer_ == 0) {
      // The device takes the rest as the line moves; a line that stops taking it is a failure.
      const Millis giveUp =
          pump_.now() + kWriteGraceMs + kWriteMsPerByte * static_cast<Millis>(command.size() + 1);
      writeTimer_ = pump_.addTimer(giveUp, [this] {
        writeTimer_ = 0;
        if (!port_.outputPending()) return;
        port_.discardOutput();
        syncWatch();
        if (errorRule_) errorRule_(DeviceError("the radio's line does not take data"));
      });
    }
  } catch (const DeviceError& e) {
    failed(e);
  }
}

void Link::start(const cat::Query& query, Done done, Rejected rejected) {
  // In the room the last one had: no allocation an exchange.
  last_.command.assign(query.command);
  last_.rejected = std::move(rejected);
  damaged_ = 0;
  askAgain_ = false;
  if (query.answer.empty()) {
    // Nothing to wait for; should the radio refuse it, its "?;" names it. Its reports may come
    // while the next exchange is out.
    if (query.reports > 0) unsettled_ = true;
    send(last_.command);
    unanswered_.push_back(last_);
    if (unanswered_.size() > kUnansweredKept) unanswered_.pop_front();
    last_.rejected = nullptr;  // told through its place among the unanswered
    if (done) done(Reply{});
    return;
  }
  awaited_.assign(query.answer);
  awaiting_ = true;
  done_ = std::move(done);
  fence_ = query.fence;
  again_ = cat::askedAgain(query);
  answerTwice_ = false;
  reportsLeft_ = query.reports;
  // A report of an earlier command still to come would be taken for one of the fence's own.
  endsAtReports_ = fence_ && reportsLeft_ > 0 && !unsettled_;
  send(last_.command);
}

void Link::timeOut() {
  if (!awaiting_) return;
  owed_.clear();
  latestReply_.clear();
  finish(Reply::Kind::kTimeout, {});
}

}  // namespace pelta
