#include "control/radio_owner.h"

#include <algorithm>
#include <utility>

#include "cat/commands.h"
#include "cat/replies.h"
#include "control/parameter_file.h"
#include "core/text.h"
#include "memory/memory_job_text.h"
#include "screen/layout.h"
#include "screen/server_line.h"

namespace pelta {

namespace {
/// The descriptors the program holds besides its clients': the standard three, the terminal,
/// the port, the listeners and whatever a library opens.
constexpr long kOwnDescriptors = 16;
}  // namespace

RadioOwner::RadioOwner(Clock& clock, SerialPort& port, EventPump& pump, const Settings& settings,
                       Millis probePeriod, ScreenFace& local, LogFace& log, Hooks hooks)
    : pump_(pump),
      port_(port),
      settings_(settings),
      local_(local),
      log_(log),
      hooks_(std::move(hooks)),
      link_(port, pump),
      status_(settings_, local_.ui(), clock),
      commands_(settings_, local_.ui(), status_),
      exchange_(settings_, local_.ui(), link_, pump, local_.modes()),
      server_(
          pump, [this]() -> const RadioStatus& { return servedStatus(); },
          [this](RadioRequest r) { requests_.push(std::move(r)); },
          [this](RadioRequest r) { requests_.pushFront(std::move(r)); },
          [this] { drawServerLine(); }),
      poller_(
          settings_, local_.ui(), link_, status_,
          [this](RadioRequest&& r) {
            feedStore(memoryStore_, r);
            startExchange(std::move(r));
          },
          [this] {
            if (!local_.modes().ownsRow(layout::kLegendRow)) local_.ui().drawLegend();
          },
          [this](unsigned long) { server_.passShown(); }),
      probe_(
          pump, probePeriod, [this](RadioRequest r) { requests_.push(std::move(r)); },
          [this](bool answering) {
            // Heard again: a whole pass, whatever the report says (the radio may have changed
            // while it was not heard).
            if (answering && started_) poller_.owe(pump_.now());
            sayRadioWord(MessageWriter::kNotAnswering, answering ? "" : "Radio not answering");
          },
          [this](const Reply& r) {
            // A probe answer that says what the panel shows needs no pass and draws nothing.
            if (link_.reportWaiting() && link_.newestReport() == r.text &&
                r.text == poller_.shownReport()) {
              link_.takeReport();
            }
          }),
      transmitGuard_(
          pump, settings_.txLimitSeconds,
          [this](RadioRequest r) { requests_.pushFront(std::move(r)); },
          [this](std::optional<int> left) { showTransmitLimit(left); }),
      ownerSide_{.clock = clock,
                 .status = status_,
                 .memoryStore = memoryStore_,
                 .memoryReader = memoryReader_,
                 .memoryJobs = memoryJobs_,
                 .model = [this]() -> const cat::ModelFacts& { return *model_; },
                 .started = [this] { return started_; },
                 .radioWord = [this](MessageWriter w) -> const std::string& {
                   return local_.messageLine().entry(w);
                 },
                 .radioFree = [this] { return radioFree(); },
                 .submit = [this](RadioRequest r) { requests_.push(std::move(r)); },
                 .resend = [this](RadioRequest r) { requests_.pushFront(std::move(r)); },
                 .keyed =
                     [this](int face, bool transmit) {
                       if (transmit) {
                         operatorKeyed();
                         faceKeyer_ = face;
                         faceKeyings_ = server_.keyings();
                       } else if (faceKeyer_ == face) {
                         faceKeyer_ = 0;
                       }
                     },
                 .serverLine =
                     [this] {
                       return server_.listening()
                                  ? serverLine(server_.address(), server_.clients(),
                                               server_.transmitHolder(), server_.access())
                                  : std::string();
                     },
                 .device = {}},
      faces_(pump, settings_, ownerSide_, [this](int face, bool keyed) { faceGone(face, keyed); }) {
  server_.setPeerObserver([this](const std::string& peer, bool came) { logClient(peer, came); });
  exchange_.setExitQuestion(hooks_.askExit);
  exchange_.setResend([this](RadioRequest r) { requests_.pushFront(std::move(r)); });
  // Once the time-out report is acknowledged the panel gets a whole pass, as the pass that the
  // time-out cut short goes on.
  exchange_.setAcknowledged([this] {
    if (started_) poller_.owe(pump_.now());
  });
  // What one screen's list has read, every screen's list shows.
  memoryStore_.setChanged([this](int channel) {
    if (MemoryList* list = local_.memoryList()) list->channelChanged(channel);
    faces_.memoryChanged([channel](MemoryList& list) { list.channelChanged(channel); });
  });
  memoryReader_.setProgress([this] {
    memoryJobs_.readProgressed();
    if (MemoryList* list = local_.memoryList()) list->progressChanged();
    faces_.memoryChanged([](MemoryList& list) { list.progressChanged(); });
  });
  memoryJobs_.setChanged([this] {
    if (MemoryList* list = local_.memoryList()) list->jobChanged();
    faces_.jobChanged();
    if (jobWatcher_) jobWatcher_();
  });
  // Under a mode the panel stays live, except on the rows the mode draws.
  status_.setRowFilter([this](int row) { return !local_.modes().ownsRow(row); });
  link_.setReportObserver([this](std::string_view report) {
    const cat::StatusReport decoded = cat::decodeReport(report);
    status_.noteReport(report);
    server_.noteReport(decoded);
    poller_.noteReport(pump_.now());
    probe_.noteAlive();
    reportSinceOutage_ = true;
    transmitGuard_.noteReport(decoded.transmitting);
  });
  link_.setPortEvents([this](PortEvent event) { onPortEvent(event); });
  server_.setKeyingObserver([this](bool keyed) {
    if (keyed) {
      transmitGuard_.noteKeyed();
    } else {
      keyerGone();
    }
  });
}

ScreenFace::Radio RadioOwner::radio() {
  return {status_, commands_, memoryStore_, memoryReader_, memoryJobs_};
}

void RadioOwner::settingsRead(bool transcript) {
  transmitGuard_.setLimit(settings_.txLimitSeconds);
  if (!transcript) return;
  server_.setTranscript(
      [this](const std::string& peer, std::string_view asked, std::string_view answer) {
        log_.line(peer + " asked " + std::string(asked) + " and got " + std::string(answer));
      });
}

void RadioOwner::setErrorRule(std::function<void(const DeviceError&)> rule) {
  link_.setErrorRule(std::move(rule));
}

void RadioOwner::openPort() {
  try {
    showWaiting(true);
    const std::string device = Link::portDevice(settings_.portText);
    log_.line(
        "radio on " + device +
        (device.starts_with("/") ? " at 4800 baud" : " over TCP, at the speed its server sets"));
    link_.openPort(Link::portDevice(settings_.portText), [this] { identify(); });
  } catch (const FatalError& e) {
    if (settings_.portFromFile) throw;
    throw FatalError(std::string(e.what()) + " (COM=" + settings_.portText +
                     " is the default: " + kParameterFile + " has no COM line)");
  }
}

void RadioOwner::identify() {
  // One step after the other: automatic reports go on once the radio has said who it is.
  requests_.push(requestFor(
      cat::askIdentity(), {.done = [this](const Reply& r) {
        model_ = &cat::modelOfIdentity(r.text);
        link_.setModel(*model_);
        showWaiting(false);
        server_.setModel(*model_);
        local_.ui().drawModelTitle(model_->title);
        log_.line("radio identified: TS-" + std::string(model_->number) + "S");
        std::string said = std::exchange(serverRefused_, "");
        const cat::ModelFacts* expected = cat::modelOfHamlibNumber(settings_.expectedModel);
        if (expected && expected != model_) {
          said = "-m " + std::to_string(settings_.expectedModel) + " is the " +
                 std::string(expected->name) +
                 (model_->hamlibModel == 0
                      ? "; the radio names no model pelta knows"
                      : "; the radio says it is the " + std::string(model_->name));
          log_.line(said);
        }
        local_.messageLine().set(MessageWriter::kNote, said);
        reportsOn();
      }}));
  // The port is ours: screens of the same COM attach here from now on.
  ownerSide_.device = portDevice();
  if (std::string problem =
          faces_.listening()
              ? std::string()
              : faces_.listen(settings_.portText,
                              attach::portGroup(Link::portDevice(settings_.portText)));
      !problem.empty()) {
    log_.line("no screen can attach: " + problem);
  }
  if (!settings_.rigctld.empty()) startServer();
}

void RadioOwner::startServer() {
  try {
    server_.listen(settings_.rigctld, settings_.clients);
  } catch (const FatalError& e) {
    if (log_.on()) throw;
    serverRefused_ = std::string(e.what()) + ": no server";
    return;
  }
  drawServerLine();
  std::string where;
  for (const std::string& address : server_.addresses()) {
    where += (where.empty() ? "" : ", ") + address;
  }
  log_.line("serving rigctld clients on " + where + " (at most " +
            std::to_string(rigctld::Server::kMaxClients) + " at once)");
  // Each client takes a descriptor; the program's own (terminal, port, listeners) a few more.
  const long wanted = rigctld::Server::kMaxClients + kOwnDescriptors;
  if (const long limit = rigctld::raiseDescriptorLimit(wanted); limit < wanted) {
    log_.line("only " + std::to_string(limit) + " file descriptors (ulimit -n): fewer than " +
              std::to_string(rigctld::Server::kMaxClients) + " clients can be served at once");
  }
}

void RadioOwner::reportsOn() {
  // From now on the radio reports every change by itself. A radio that refuses (its notice
  // shown) is asked for one report, so the panel has something to show; keys work either way.
  requests_.push(requestFor(cat::askReports(), {.done = [this](const Reply& r) {
                              if (r.kind != Reply::Kind::kRejected) {
                                beginMainLoop();
                                return;
                              }
                              requests_.push(
                                  requestFor(cat::askStatus(),
                                             {.done = [this](const Reply&) { beginMainLoop(); }}));
                            }}));
}

void RadioOwner::drawServerLine(bool anew) {
  // The line every attached screen shows too.
  local_.drawServerLine(ownerSide_.serverLine(), anew);
}

bool RadioOwner::radioFree() const {
  return requests_.empty() && !exchange_.busy() && !poller_.inPass();
}

void RadioOwner::submit(RadioRequest request) {
  requests_.push(std::move(request));
}

void RadioOwner::submitFirst(RadioRequest request) {
  requests_.pushFront(std::move(request));
}

void RadioOwner::operatorKeyed() {
  server_.operatorKeyed();
  transmitGuard_.noteKeyed();
}

void RadioOwner::redrawPanel() {
  status_.drawPanel();
  drawServerLine(true);
}

bool RadioOwner::serveNext() {
  takeMemoryWriteReport();
  if (exchange_.busy()) return false;
  // The sources, in order: the operator's and the clients' requests, the status pass, the
  // memory job, the memory read. The job and the read give way between two requests.
  if (!requests_.empty()) {
    serve(requests_.pop());
    return true;
  }
  if (started_ && poller_.run(pump_.now())) return true;
  if (started_ && !poller_.inPass() && !memoryWriteReportDue()) {
    std::optional<RadioRequest> r = memoryJobs_.next();
    if (!r) r = memoryReader_.next();
    if (r) {
      serve(std::move(*r));
      return true;
    }
  }
  return false;
}

std::optional<Millis> RadioOwner::deadline() {
  // An owed pass's grace matters only once the radio is free again; so does the wait for a
  // memory write's report.
  std::optional<Millis> deadline = exchange_.busy() ? std::nullopt : poller_.deadline();
  if (!exchange_.busy() && memoryWriteReportDue()) {
    deadline = deadline ? std::min(*deadline, memoryWriteDueUntil_) : memoryWriteDueUntil_;
  }
  return deadline;
}

bool RadioOwner::silent(bool reportUp) const {
  return (reportUp && exchange_.ticks() > 0) || !probe_.answering();
}

bool RadioOwner::memoryWriteReportDue() {
  return memoryWriteReport_ != 0 && link_.reportCount() < memoryWriteReport_ &&
         pump_.now() < memoryWriteDueUntil_;
}

void RadioOwner::takeMemoryWriteReport() {
  // A memory write brings a status report, as every set command does. When it says what the
  // panel shows it needs no pass: a load would otherwise bring three queries a channel.
  if (memoryWriteReport_ == 0 || !link_.reportWaiting() || poller_.inPass()) return;
  if (link_.reportCount() == memoryWriteReport_ && link_.newestReport() == poller_.shownReport()) {
    link_.takeReport();
  }
  memoryWriteReport_ = 0;
}

MemoryJob& RadioOwner::startMemoryJob(MemoryJob::Kind kind, std::string file,
                                      std::function<void()> changed) {
  MemoryJob& job = memoryJobs_.start(kind, std::move(file), false);
  jobWatcher_ = std::move(changed);
  if (!job.running()) return job;
  pump_.addTimerEvent(pump_.now() + kStartLook, [this]() -> std::optional<Millis> {
    MemoryJob* job = memoryJobs_.job();
    if (started_ || !job || !job->running()) return std::nullopt;
    if (exchange_.ticks() == 0) return kStartLook;
    job->end(MemoryJob::Ending::kNoAnswer);
    return std::nullopt;
  });
  return job;
}

std::string RadioOwner::endMemoryJob(MemoryJob::Ending why, const std::string& detail) {
  MemoryJob* job = memoryJobs_.job();
  if (!job || !job->running()) return "";
  job->end(why, detail);
  const JobSummary report = jobSummary(job->outcome(), "");
  return report.err.empty() ? "" : report.err.back();
}

void RadioOwner::serve(RadioRequest request) {
  if (request.wanted && !request.wanted()) return;
  poller_.noteRequest(request, pump_.now());
  memoryWriteReport_ = 0;  // a report from now on may be this request's
  const cat::Query& q = request.query;
  if (q.answer.empty() && (q.touches & cat::kTouchMemory) && q.reports > 0) {
    // A memory write answers nothing but brings its report: the memory job's next request
    // waits a little for it, so that a change it shows is passed first.
    memoryWriteReport_ = link_.reportCount() + static_cast<unsigned long>(q.reports);
    memoryWriteDueUntil_ = pump_.now() + StatusPoller::kOwedPassGrace;
  }
  startExchange(std::move(request));
}

void RadioOwner::startExchange(RadioRequest&& request) {
  probe_.noteExchange();
  exchange_.start(std::move(request));
}

void RadioOwner::beginMainLoop() {
  started_ = true;
  probe_.start();
  if (started_hook_) std::exchange(started_hook_, nullptr)();
}

RadioOwner::Farewell RadioOwner::farewell(Millis by) {
  const Millis now = pump_.now();
  const bool transmitting = transmitGuard_.transmitting() && port_.isOpen();
  // An exchange in flight may be the one that keys the radio: its report is awaited before the
  // end, unless the radio is silent.
  // Before the radio is identified nothing can have keyed it: the end waits for nothing then.
  const bool awaiting = started_ && exchange_.busy() && exchange_.ticks() == 0 && !receiveSent_;
  if ((!transmitting && !awaiting) || receiveAnswered_ || now >= by) {
    if (transmitting && !receiveSent_) {
      // The radio never came free: the receive command goes out unanswered, the exchange in
      // flight given up.
      if (exchange_.busy()) link_.timeOut();
      RadioRequest r = TransmitGuard::receiveRequest();
      r.query.answer = {};
      receiveSent_ = true;
      startExchange(std::move(r));
    }
    faces_.ownerEnds(portShown() + " stopped");
    return Farewell::kEnd;
  }
  if (!receiveSent_ && !exchange_.busy()) {
    // Straight to the radio: what waits in the queue is not sent any more.
    RadioRequest r = TransmitGuard::receiveRequest();
    r.hasOwnTimeout = true;
    r.ownTimeout = by - now;
    r.done = [this](const Reply&) { receiveAnswered_ = true; };
    receiveSent_ = true;
    startExchange(std::move(r));
    return Farewell::kSent;
  }
  return Farewell::kWait;
}

const RadioStatus& RadioOwner::servedStatus() const {
  // No stale data is served as current while the radio does not answer, nor after an outage
  // until a report tells what the radio does now.
  static const RadioStatus unknown;
  return probe_.answering() && !link_.portLost() && reportSinceOutage_ ? status_.current()
                                                                       : unknown;
}

void RadioOwner::showTransmitLimit(std::optional<int> secondsLeft) {
  const bool sinceBefore = secondsLeft > 0 && transmitGuard_.sinceBeforeStart();
  const std::string text = !secondsLeft  ? std::string()
                           : sinceBefore ? "Transmitting since before pelta started: receive in " +
                                               std::to_string(*secondsLeft) + " s"
                           : *secondsLeft > 0
                               ? "Transmit limit in " + std::to_string(*secondsLeft) + " s"
                               : std::string("Transmit limit reached: back to receive");
  if (secondsLeft == 0) log_.line("transmit limit reached: back to receive");
  if (sinceBefore && !sinceBeforeLogged_) log_.line(text);
  sinceBeforeLogged_ = sinceBefore;
  sayRadioWord(MessageWriter::kTransmitLimit, text);
}

void RadioOwner::onPortEvent(PortEvent event) {
  switch (event) {
    case PortEvent::kLost:
      log_.line("port lost");
      reportSinceOutage_ = false;
      transmitGuard_.noteOutage();
      showPortLost(true);
      return;
    case PortEvent::kReopened:
      // Asked at once: the answer proves the radio is there and turns its reports on again.
      if (started_) {
        requests_.pushFront(requestFor(
            cat::askReports(),
            {.resend = false, .hasOwnTimeout = true, .ownTimeout = LivenessProbe::kAnswerTimeout}));
      }
      return;
    case PortEvent::kBack:
      log_.line("port back");
      showPortLost(false);
      // The radio may have changed while it was out of reach: a whole pass.
      if (started_) poller_.owe(pump_.now());
      return;
  }
}

void RadioOwner::showPortLost(bool lost) {
  sayRadioWord(MessageWriter::kPortLost,
               lost ? "Radio port lost: waiting for it on " + portDevice() : "");
}

void RadioOwner::sayRadioWord(MessageWriter writer, const std::string& text) {
  MessageLine& line = local_.messageLine();
  line.set(writer, text);
  faces_.radioWord(writer, line.entry(writer));
}

std::string RadioOwner::portDevice() const {
  return shownText(Link::portDevice(settings_.portText));
}

void RadioOwner::logClient(const std::string& peer, bool came) {
  // The clients that the end closes are not logged one by one: "stopping" said it.
  if (!hooks_.leaving()) log_.client(peer, came, server_.clients());
}

void RadioOwner::showWaiting(bool waiting) {
  local_.messageLine().set(MessageWriter::kWaiting,
                           waiting ? "Waiting for the radio on " + portDevice() +
                                         " (COM=" + shownText(settings_.portText) + ")"
                                   : "");
}

void RadioOwner::faceGone(int face, bool keyed) {
  if (!keyed || faceKeyer_ != face) return;
  faceKeyer_ = 0;
  // It keyed the radio and is gone: nobody is left to unkey it (as a vanished client).
  requests_.pushFront(server_.receiveForVanished(faceKeyings_));
  keyerGone();
}

std::string RadioOwner::portShown() const {
  return "pelta on " + ownerSide_.device;
}

}  // namespace pelta
