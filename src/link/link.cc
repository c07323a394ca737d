#include "link/link.h"

#include <utility>

#include "core/text.h"
#include "link/reply_format.h"

namespace pelta {

namespace {
bool isNetworkAddress(const std::string& text) {
  // HOST:PORT or [IPv6]:PORT, with a port of digits.
  const auto colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 == text.size()) return false;
  for (std::size_t i = colon + 1; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  const std::string host = text.substr(0, colon);
  if (host.front() == '[') return host.size() > 2 && host.back() == ']';
  return host.find(':') == std::string::npos;
}
}  // namespace

std::string Link::portDevice(const std::string& portText) {
  if (portText.size() == 1 && portText[0] >= '1' && portText[0] <= '4') {
    return "/dev/ttyS" + std::to_string(portText[0] - '1');
  }
  if (!portText.empty() && portText[0] == '/') return portText;
  if (isNetworkAddress(portText)) return portText;
  throw FatalError("COM=" + portText +
                   " names no serial port (1 to 4, a device path, or HOST:PORT)");
}

void Link::openPort(const std::string& device) {
  port_.open(device);
  syncWatch();
  const Millis giveUp = pump_.now() + kConnectTimeoutMs;
  while (port_.connecting()) {
    if (pump_.now() >= giveUp) {
      closePort();
      throw FatalError("cannot reach " + device + ": timed out");
    }
    pump_.wait(giveUp);
  }
  syncWatch();
}

void Link::closePort() {
  if (watchedFd_ >= 0) pump_.unwatch(watchedFd_);
  watchedFd_ = -1;
  port_.close();
}

void Link::syncWatch() {
  const int fd = port_.pollFd();
  const unsigned events =
      port_.connecting() || port_.outputPending() ? kReadable | kWritable : kReadable;
  if (fd != watchedFd_ && watchedFd_ >= 0) pump_.unwatch(watchedFd_);
  watchedFd_ = fd;
  if (fd < 0) return;
  if (pump_.watching(fd)) {
    pump_.setEvents(fd, events);
  } else {
    pump_.watch(fd, events, [this](unsigned ready) { onPortReady(ready); });
  }
}

void Link::onPortReady(unsigned ready) {
  try {
    if (port_.connecting()) {
      if (ready & (kWritable | kHangUp)) port_.finishConnect();
    } else {
      if (ready & kWritable) port_.flush();
      if (ready & (kReadable | kHangUp)) onSerialData();
    }
  } catch (...) {
    syncWatch();
    throw;
  }
  syncWatch();
}

void Link::onSerialData() {
  std::string_view bytes;
  try {
    bytes = port_.read();
  } catch (const DeviceError& e) {
    syncWatch();
    if (errorRule_) errorRule_(e);
    return;
  }
  for (char c : bytes) {
    rxBuffer_ += c;
    // A radio that never ends a reply cannot grow memory: keep the newest bytes.
    if (rxBuffer_.size() >= 2 * kRxLimit) rxBuffer_.erase(0, rxBuffer_.size() - kRxLimit);
    if (c == ';') {
      deliver(rxBuffer_);
      rxBuffer_.clear();
    }
  }
}

void Link::deliver(std::string_view text) {
  const std::size_t start = replyStart(text);
  const std::string_view reply =
      start == std::string_view::npos ? std::string_view() : text.substr(start);
  // Bytes before the reply other than line ends are line noise. Behind them comes a reply the
  // program knows, or the tail of a damaged one: a report with letters in a field looks like a
  // short reply of its own ("AB...;") behind the rest of it.
  const bool junkBefore = start != std::string_view::npos &&
                          text.substr(0, start).find_first_not_of("\r\n") != std::string_view::npos;
  if (junkBefore) ++noise_;
  if (reply.empty() || !wellFormed(reply) || (junkBefore && !knownReply(reply))) {
    // A query in flight is asked again.
    if (!junkBefore) ++noise_;
    if (awaiting_ && !answer_ && damaged_ < kNoiseRetries) {
      ++damaged_;
      askAgain_ = true;
    }
    return;
  }
  latestReply_ = std::string(reply);
  if (reply == "?;") {
    // The radio answers in order: a "?;" is for the oldest command that awaits nothing and has
    // not been answered past, else for the command whose reply is awaited (or still going out).
    if (!unanswered_.empty()) {
      rejections_.push_back(std::move(unanswered_.front()));
      unanswered_.pop_front();
      return;
    }
    rejections_.push_back(lastCommand_);
    if ((awaiting_ || sending_) && !answer_) answer_ = Reply{Reply::Kind::kRejected, latestReply_};
    return;
  }
  // Any other reply comes after the radio took the commands written before it.
  unanswered_.clear();
  if (beginsWith(reply, "IF")) {
    newestReport_ = latestReply_;
    ++reportSeq_;
    if (reportObserver_) reportObserver_(newestReport_);
  }
  if (awaiting_ && !answer_ && beginsWith(reply, awaited_)) {
    answer_ = Reply{Reply::Kind::kAnswer, latestReply_};
  }
}

std::string Link::takeReport() {
  takenSeq_ = reportSeq_;
  return newestReport_;
}

std::optional<std::string> Link::takeRejection() {
  if (rejections_.empty()) return std::nullopt;
  std::string command = std::move(rejections_.front());
  rejections_.pop_front();
  return command;
}

void Link::send(std::string_view command) {
  lastCommand_ = std::string(command);
  try {
    port_.write(lastCommand_ + "\r");
    syncWatch();
    // The device takes the rest as the line moves; waiting for it goes through the pump.
    const Millis giveUp = pump_.now() + kWriteGraceMs +
                          kWriteMsPerByte * static_cast<Millis>(lastCommand_.size() + 1);
    while (port_.outputPending() && port_.pollFd() >= 0) {
      if (pump_.now() >= giveUp) {
        port_.discardOutput();
        syncWatch();
        throw DeviceError("the radio's line does not take data");
      }
      pump_.wait(giveUp);
    }
  } catch (const DeviceError& e) {
    syncWatch();
    if (errorRule_) errorRule_(e);
  }
}

Reply Link::exchange(std::string_view command, std::string_view prefix) {
  // A tick that came while no exchange waited (the operator still reading the last report) is
  // not this send's time-out: it gets until the next tick.
  timedOut_ = false;
  answer_.reset();
  sending_ = true;
  send(command);
  sending_ = false;
  if (prefix.empty()) {
    // Nothing to wait for; should the radio refuse it, its "?;" names it.
    if (answer_) return *std::exchange(answer_, std::nullopt);
    unanswered_.push_back(lastCommand_);
    if (unanswered_.size() > kUnansweredKept) unanswered_.pop_front();
    return Reply{};
  }
  pump_.armTimer();
  awaited_ = prefix;
  awaiting_ = true;
  damaged_ = 0;
  askAgain_ = false;
  while (!answer_ && !timedOut_) {
    if (askAgain_) {
      // The reply came damaged: ask again at once (the handler only noted it).
      askAgain_ = false;
      send(command);
      continue;
    }
    pump_.wait();
  }
  awaiting_ = false;
  if (timedOut_) {
    // A tick that came together with the reply still counts: the time-out path runs.
    timedOut_ = false;
    latestReply_.clear();
    return Reply{Reply::Kind::kTimeout, {}};
  }
  return *std::exchange(answer_, std::nullopt);
}

void Link::onTimerTick() {
  timedOut_ = true;
  if (tickObserver_) tickObserver_();
}

std::string Link::modelOf(std::string_view reply) {
  std::string model = mid(reply, 5, 1);
  static constexpr struct {
    const char* digit;
    const char* model;
  } kModels[] = {{"1", "711"}, {"2", "811"}, {"3", "940"}, {"4", "440"}, {"6", "140"}};
  for (const auto& row : kModels) {
    if (model == row.digit) model = row.model;
  }
  if (model.size() == 1) model = "4XX";
  return model;
}

}  // namespace pelta
