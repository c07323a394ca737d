#include "control/program.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "cat/commands.h"
#include "cat/replies.h"
#include "commands/frequency_entry.h"
#include "control/command_line.h"
#include "control/exit_question.h"
#include "control/key_table.h"
#include "control/parameter_file.h"
#include "core/text.h"
#include "memory/memory_job_text.h"
#include "screen/layout.h"
#include "screen/pause_notice.h"
#include "screen/server_line.h"
#include "screen/yes_no_question.h"

namespace pelta {

namespace {
/// The descriptors the program holds besides its clients': the standard three, the terminal,
/// the port, the listeners and whatever a library opens.
constexpr long kOwnDescriptors = 16;
}  // namespace

Program::Program(Platform p)
    : platform(std::move(p)),
      pump(platform.clock, platform.waiter),
      face_(settings_, platform.console, localHost(),
            {status, commands, memoryStore, memoryReader, memoryJobs}),
      link(platform.port, pump),
      status(settings_, ui, platform.clock),
      commands(settings_, ui, status),
      exchange(settings_, ui, link, pump, modes),
      server(
          pump, [this]() -> const RadioStatus& { return servedStatus(); },
          [this](RadioRequest r) { requests.push(std::move(r)); },
          [this](RadioRequest r) { requests.pushFront(std::move(r)); },
          [this] { drawServerLine(); }),
      poller(
          settings_, ui, link, status,
          [this](RadioRequest r) { startExchange(feedingStore(memoryStore, std::move(r))); },
          [this] {
            if (!modes.ownsRow(layout::kLegendRow)) ui.drawLegend();
          },
          [this](unsigned long) { server.passShown(); }),
      probe(
          pump, platform.probePeriod, [this](RadioRequest r) { requests.push(std::move(r)); },
          [this](bool answering) {
            // Heard again: a whole pass, whatever the report says (the radio may have changed
            // while it was not heard).
            if (answering && started_) poller.owe(pump.now());
            sayRadioWord(MessageWriter::kNotAnswering, answering ? "" : "Radio not answering");
          },
          [this](const Reply& r) {
            // A probe answer that says what the panel shows needs no pass and draws nothing.
            if (link.reportWaiting() && link.newestReport() == r.text &&
                r.text == poller.shownReport()) {
              link.takeReport();
            }
          }),
      transmitGuard(
          pump, settings_.txLimitSeconds,
          [this](RadioRequest r) { requests.pushFront(std::move(r)); },
          [this](std::optional<int> left) { showTransmitLimit(left); }),
      ownerSide_{
          .clock = platform.clock,
          .status = status,
          .memoryStore = memoryStore,
          .memoryReader = memoryReader,
          .memoryJobs = memoryJobs,
          .model = [this]() -> const cat::ModelFacts& { return *model_; },
          .started = [this] { return started_; },
          .radioWord = [this](MessageWriter w) -> const std::string& {
            return messageLine_.entry(w);
          },
          .radioFree = [this] { return requests.empty() && !exchange.busy() && !poller.inPass(); },
          .submit = [this](RadioRequest r) { requests.push(std::move(r)); },
          .resend = [this](RadioRequest r) { requests.pushFront(std::move(r)); },
          .keyed =
              [this](int face, bool transmit) {
                if (transmit) {
                  server.operatorKeyed();
                  transmitGuard.noteKeyed();
                  faceKeyer_ = face;
                  faceKeyings_ = server.keyings();
                } else if (faceKeyer_ == face) {
                  faceKeyer_ = 0;
                }
              },
          .serverLine =
              [this] {
                return server.listening() ? serverLine(server.address(), server.clients(),
                                                       server.transmitHolder(), server.access())
                                          : std::string();
              },
          .device = {}},
      faces_(pump, settings_, ownerSide_, [this](int face, bool keyed) { faceGone(face, keyed); }) {
  server.setPeerObserver([this](const std::string& peer, bool came) { logClient(peer, came); });
  exchange.setExitQuestion([this](std::function<void()> declined) {
    // Without a screen nobody can answer: the program goes on serving.
    if (logFace_.on()) {
      declined();
      return;
    }
    // The operator's own question is up already: it stands for this one.
    if (modes.has<ExitQuestion>()) {
      declined();
      return;
    }
    openExitQuestion(std::move(declined));
  });
  exchange.setResend([this](RadioRequest r) { requests.pushFront(std::move(r)); });
  // Once the time-out report is acknowledged the panel gets a whole pass, as the pass that the
  // time-out cut short goes on.
  exchange.setAcknowledged([this] {
    if (started_) poller.owe(pump.now());
  });
  // What one screen's list has read, every screen's list shows.
  memoryStore.setChanged([this](int channel) {
    if (MemoryList* list = face_.memoryList()) list->channelChanged(channel);
    faces_.memoryChanged([channel](MemoryList& list) { list.channelChanged(channel); });
  });
  memoryReader.setProgress([this] {
    memoryJobs.readProgressed();
    if (MemoryList* list = face_.memoryList()) list->progressChanged();
    faces_.memoryChanged([](MemoryList& list) { list.progressChanged(); });
  });
  memoryJobs.setChanged([this] {
    if (MemoryList* list = face_.memoryList()) list->jobChanged();
    faces_.jobChanged();
  });
  // Under a mode the panel stays live, except on the rows the mode draws.
  status.setRowFilter([this](int row) { return !modes.ownsRow(row); });
  pump.setFlush([this] {
    screen.setCursorVisible(false);  // shown only where a mode takes typed input
    modes.placeCursor();
    messageLine_.refresh();  // a word a mode covered is drawn again once the mode has gone
    platform.console.render(screen);
    faces_.refresh();
  });
  link.setReportObserver([this](std::string_view report) {
    const cat::StatusReport decoded = cat::decodeReport(report);
    status.noteReport(report);
    server.noteReport(decoded);
    poller.noteReport(pump.now());
    probe.noteAlive();
    reportSinceOutage_ = true;
    transmitGuard.noteReport(decoded.transmitting);
  });
  link.setPortEvents([this](PortEvent event) { onPortEvent(event); });
  server.setKeyingObserver([this](bool keyed) {
    if (keyed) {
      transmitGuard.noteKeyed();
    } else {
      transmitGuard.noteKeyerGone();
    }
  });
  if (platform.terminalFd >= 0) {
    pump.watch(platform.terminalFd, kReadable, [this](unsigned ready) {
      if (ready & kHangUp) pump.unwatch(platform.terminalFd);  // a dead terminal never spins
      platform.console.collectInput();
      syncInputTimer();
    });
  }
}

void Program::syncInputTimer() {
  const std::optional<Millis> deadline = platform.console.inputDeadline();
  if (deadline == inputDeadline_) return;
  pump.cancelTimer(inputTimer_);
  inputTimer_ = 0;
  inputDeadline_ = deadline;
  if (!deadline) return;
  // A lone ESC being timed is decided once its delay has passed, input or not.
  inputTimer_ = pump.addTimer(*deadline, [this] {
    inputTimer_ = 0;
    inputDeadline_.reset();
    platform.console.collectInput();
    syncInputTimer();
  });
}

void Program::run() {
  loadParameters();
  pump.addTimer(pump.now() + kLoadingPause, [this] { afterLoading(); });
  loop();
}

void Program::runScreenless(const std::function<void(const Settings&)>& check) {
  log("started (" + versionLine() + ")");
  readSettings();
  if (check) check(settings_);
  if (settings_.verbose) {
    server.setTranscript(
        [this](const std::string& peer, std::string_view asked, std::string_view answer) {
          log(peer + " asked " + std::string(asked) + " and got " + std::string(answer));
        });
  }
  pump.addTimer(pump.now(), [this] { afterLoading(); });
  loop();
}

void Program::loadParameters() {
  ui.drawFrame(model_->title);  // the loading screen, on the terminal's own background
  screen.moveTo(layout::kLoadingTitle.row, layout::kLoadingTitle.col);
  screen.writeLine("LOADING PARAMETERS");
  const char* credits[] = {"Ver 1.0", "Transceiver control for the Kenwood TS-440S family",
                           "Written by the pelta developers"};
  for (int i = 0; i < 3; ++i) {
    screen.moveTo(layout::kCredits.row + i, layout::kCredits.col);
    screen.write(credits[i]);
  }
  platform.console.render(screen);
  readSettings();
}

void Program::readSettings() {
  applyParameters(platform.readFile(kParameterFile), settings_);
  applyOptions(platform.options, settings_);
  transmitGuard.setLimit(settings_.txLimitSeconds);
}

void Program::installErrorRule() {
  errorRuleInstalled_ = true;
  auto errorRule = [this](const DeviceError&) { ui.beep(); };
  pump.setErrorRule(errorRule);
  link.setErrorRule(errorRule);
}

void Program::afterLoading() {
  platform.console.beep();
  screen.clear();
  installErrorRule();

  face_.drawFrame(model_->title);

  try {
    waitingForRadio_ = true;
    showWaiting(true);
    const std::string device = Link::portDevice(settings_.portText);
    log("radio on " + device +
        (device.starts_with("/") ? " at 4800 baud" : " over TCP, at the speed its server sets"));
    link.openPort(Link::portDevice(settings_.portText), [this] { identify(); });
  } catch (const FatalError& e) {
    if (settings_.portFromFile) throw;
    throw FatalError(std::string(e.what()) + " (COM=" + settings_.portText +
                     " is the default: " + kParameterFile + " has no COM line)");
  }
}

void Program::identify() {
  // One step after the other: automatic reports go on once the radio has said who it is.
  requests.push(requestFor(
      cat::askIdentity(), {.done = [this](const Reply& r) {
        model_ = &cat::modelOfIdentity(r.text);
        link.setModel(*model_);
        waitingForRadio_ = false;
        showWaiting(false);
        server.setModel(*model_);
        ui.drawModelTitle(model_->title);
        log("radio identified: TS-" + std::string(model_->number) + "S");
        std::string said = std::exchange(serverRefused_, "");
        const cat::ModelFacts* expected = cat::modelOfHamlibNumber(settings_.expectedModel);
        if (expected && expected != model_) {
          said = "-m " + std::to_string(settings_.expectedModel) + " is the " +
                 std::string(expected->name) +
                 (model_->hamlibModel == 0
                      ? "; the radio names no model pelta knows"
                      : "; the radio says it is the " + std::string(model_->name));
          log(said);
        }
        messageLine_.set(MessageWriter::kNote, said);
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
    log("no screen can attach: " + problem);
  }
  if (!settings_.rigctld.empty()) startServer();
}

void Program::startServer() {
  try {
    server.listen(settings_.rigctld, settings_.clients);
  } catch (const FatalError& e) {
    if (logFace_.on()) throw;
    serverRefused_ = std::string(e.what()) + ": no server";
    return;
  }
  drawServerLine();
  std::string where;
  for (const std::string& address : server.addresses()) {
    where += (where.empty() ? "" : ", ") + address;
  }
  log("serving rigctld clients on " + where + " (at most " +
      std::to_string(rigctld::Server::kMaxClients) + " at once)");
  // Each client takes a descriptor; the program's own (terminal, port, listeners) a few more.
  const long wanted = rigctld::Server::kMaxClients + kOwnDescriptors;
  if (const long limit = rigctld::raiseDescriptorLimit(wanted); limit < wanted) {
    log("only " + std::to_string(limit) + " file descriptors (ulimit -n): fewer than " +
        std::to_string(rigctld::Server::kMaxClients) + " clients can be served at once");
  }
}

void Program::reportsOn() {
  // From now on the radio reports every change by itself. A radio that refuses (its notice
  // shown) is asked for one report, so the panel has something to show; keys work either way.
  requests.push(requestFor(cat::askReports(), {.done = [this](const Reply& r) {
                             if (r.kind != Reply::Kind::kRejected) {
                               beginMainLoop();
                               return;
                             }
                             requests.push(
                                 requestFor(cat::askStatus(),
                                            {.done = [this](const Reply&) { beginMainLoop(); }}));
                           }}));
}

void Program::drawServerLine(bool anew) {
  // The line every attached screen shows too.
  face_.drawServerLine(ownerSide_.serverLine(), anew);
}

void Program::loop() {
  for (;;) {
    try {
      if (leaving()) {
        farewellTurn();
      } else {
        turn();
      }
    } catch (const FatalError&) {
      // A failure that ends the program still puts the radio back to receive first, while the
      // port works; a failure while leaving ends it at once.
      if (leaving()) throw;
      std::string why;
      try {
        throw;
      } catch (const FatalError& e) {
        why = e.what();
      }
      leave([error = std::current_exception()] { std::rethrow_exception(error); }, why);
    }
  }
}

void Program::turn() {
  modes.sweep();
  if (logFace_.on()) {
    // Silent: the probe says so, or a request timed out (its report is up, to be acknowledged
    // below). The probe alone would not tell: it waits for a quiet spell, and requests sent
    // again after their time-outs leave none. Back: the probe has its answer and a reply came
    // since the last time-out.
    const bool timedOut = !modes.empty() && exchange.ticks() > 0;
    logFace_.followRadio(timedOut || !probe.answering(), !link.latestReply().empty());
    LogFace::answer(modes);
  }
  // A notice waits while a prompt or question takes typed keys.
  if (!modes.holdsNotices()) exchange.showRejections();
  face_.takeKeys();
  if (leaving()) return;  // the exit question has been answered
  faces_.takeKeys();
  takeMemoryWriteReport();
  if (!exchange.busy()) {
    // The sources, in order: the operator's and the clients' requests, the status pass, the
    // memory job, the memory read. The job and the read give way between two requests.
    if (!requests.empty()) {
      serve(requests.pop());
      return;
    }
    if (started_ && poller.run(pump.now())) return;
    if (started_ && !poller.inPass() && !memoryWriteReportDue()) {
      std::optional<RadioRequest> r = memoryJobs.next();
      if (!r) r = memoryReader.next();
      if (r) {
        serve(std::move(*r));
        return;
      }
    }
  }
  // An owed pass's grace matters only once the radio is free again; so does the wait for a
  // memory write's report.
  std::optional<Millis> deadline = exchange.busy() ? std::nullopt : poller.deadline();
  if (!exchange.busy() && memoryWriteReportDue()) {
    deadline = deadline ? std::min(*deadline, memoryWriteDueUntil_) : memoryWriteDueUntil_;
  }
  pump.wait(deadline);
}

bool Program::memoryWriteReportDue() {
  return memoryWriteReport_ != 0 && link.reportCount() < memoryWriteReport_ &&
         pump.now() < memoryWriteDueUntil_;
}

void Program::takeMemoryWriteReport() {
  // A memory write brings a status report, as every set command does. When it says what the
  // panel shows it needs no pass: a load would otherwise bring three queries a channel.
  if (memoryWriteReport_ == 0 || !link.reportWaiting() || poller.inPass()) return;
  if (link.reportCount() == memoryWriteReport_ && link.newestReport() == poller.shownReport()) {
    link.takeReport();
  }
  memoryWriteReport_ = 0;
}

ScreenFace::Host Program::localHost() {
  return {
      .nextKey = [this] { return nextKey(); },
      .modeKey = [this] { return platform.console.takeKey(); },
      .beforeStart = [this] { return takeEarlyKey(); },
      .started = [this] { return started_; },
      .radioFree = [this] { return requests.empty() && !exchange.busy() && !poller.inPass(); },
      .submit = [this](RadioRequest r) { requests.push(std::move(r)); },
      .sending =
          [this](const KeyEntry& entry) {
            if (!entry.transmits) return;
            server.operatorKeyed();
            transmitGuard.noteKeyed();
          },
      .exit = [this] { openExitQuestion(); },
      .entryNotice =
          [this](std::string text) {
            // It stays until the next key, which then does what it always does.
            modes.open(std::make_unique<PassingNotice>(
                ui, std::move(text), [this](std::string key) { earlyKeys_.push_front(key); }));
          },
      .listClosed =
          [this] {
            status.drawPanel();
            drawServerLine(true);
          },
      .model = [this]() -> const cat::ModelFacts& { return *model_; },
  };
}

bool Program::takeEarlyKey() {
  // Other keys wait until start-up is done; ESC can leave at once, also while nothing
  // answers. (Before the frame is up there is nowhere to ask.)
  if (!errorRuleInstalled_) return false;
  std::string key = platform.console.takeKey();
  if (key.empty()) return false;
  const KeyEntry* entry = findKey(key);
  if (entry && entry->action == KeyAction::kConfirmExit) {
    openExitQuestion();
  } else {
    earlyKeys_.push_back(std::move(key));
  }
  return true;
}

std::string Program::nextKey() {
  if (earlyKeys_.empty()) return platform.console.takeKey();
  std::string key = std::move(earlyKeys_.front());
  earlyKeys_.pop_front();
  return key;
}

void Program::openExitQuestion(std::function<void()> declined) {
  auto farewell = [this] {
    leave([this] {
      link.closePort();
      screen.clear();
      ui.setColour(settings_.colorE);
      screen.moveTo(1, 1);
      screen.writeLine("Normal Termination - 73 de TALVO SK");
      platform.console.render(screen);
      throw ProgramExit{0, true};
    });
  };
  auto question = std::make_unique<ExitQuestion>(settings_, ui, nullptr, declined);
  question->setLeave([this, farewell, declined, q = question.get()] {
    // The radio is every attached screen's too: their operators are asked for first.
    if (faces_.screens() == 0) return farewell();
    q->close();
    modes.open(std::make_unique<YesNoQuestion>(
        ui, settings_.colorD,
        [this] {
          const int n = faces_.screens();
          return std::to_string(n) + (n == 1 ? " screen" : " screens") +
                 " attached: leave anyway? (Y/N)";
        },
        [farewell, declined](bool yes) {
          if (yes) return farewell();
          if (declined) declined();
        }));
  });
  modes.open(std::move(question));
}

std::string Program::endMemoryJob(MemoryJob::Ending why, const std::string& detail) {
  MemoryJob* job = memoryJobs.job();
  if (!job || !job->running()) return "";
  job->end(why, detail);
  const JobSummary report = jobSummary(job->outcome(), "");
  return report.err.empty() ? "" : report.err.back();
}

void Program::serve(RadioRequest request) {
  if (request.wanted && !request.wanted()) return;
  poller.noteRequest(request, pump.now());
  memoryWriteReport_ = 0;  // a report from now on may be this request's
  const cat::Query& q = request.query;
  if (q.answer.empty() && (q.touches & cat::kTouchMemory) && q.reports > 0) {
    // A memory write answers nothing but brings its report: the memory job's next request
    // waits a little for it, so that a change it shows is passed first.
    memoryWriteReport_ = link.reportCount() + static_cast<unsigned long>(q.reports);
    memoryWriteDueUntil_ = pump.now() + StatusPoller::kOwedPassGrace;
  }
  startExchange(std::move(request));
}

void Program::startExchange(RadioRequest request) {
  probe.noteExchange();
  exchange.start(std::move(request));
}

void Program::beginMainLoop() {
  started_ = true;
  probe.start();
  if (started_hook_) std::exchange(started_hook_, nullptr)();
}

void Program::leave(std::function<void()> last, std::string_view why) {
  if (leaving()) return;
  last_ = std::move(last);
  farewellBy_ = pump.now() + kFarewellBudget;
  if (!why.empty()) log(why);
  log("stopping");
}

void Program::farewellTurn() {
  const Millis now = pump.now();
  const bool transmitting = transmitGuard.transmitting() && platform.port.isOpen();
  // An exchange in flight may be the one that keys the radio: its report is awaited before the
  // end, unless the radio is silent.
  // Before the radio is identified nothing can have keyed it: the end waits for nothing then.
  const bool awaiting = started_ && exchange.busy() && exchange.ticks() == 0 && !receiveSent_;
  if ((!transmitting && !awaiting) || receiveAnswered_ || now >= farewellBy_) {
    if (transmitting && !receiveSent_) {
      // The radio never came free: the receive command goes out unanswered, the exchange in
      // flight given up.
      if (exchange.busy()) link.timeOut();
      RadioRequest r = TransmitGuard::receiveRequest();
      r.query.answer = {};
      receiveSent_ = true;
      startExchange(std::move(r));
    }
    faces_.ownerEnds(portShown() + " stopped");
    last_();
    throw ProgramExit{1, false};  // `last` ends the program; this only guards that contract
  }
  if (!receiveSent_ && !exchange.busy()) {
    // Straight to the radio: what waits in the queue is not sent any more.
    RadioRequest r = TransmitGuard::receiveRequest();
    r.hasOwnTimeout = true;
    r.ownTimeout = farewellBy_ - now;
    r.done = [this](const Reply&) { receiveAnswered_ = true; };
    receiveSent_ = true;
    startExchange(std::move(r));
    return;
  }
  pump.wait(farewellBy_);
}

const RadioStatus& Program::servedStatus() const {
  // No stale data is served as current while the radio does not answer, nor after an outage
  // until a report tells what the radio does now.
  static const RadioStatus unknown;
  return probe.answering() && !link.portLost() && reportSinceOutage_ ? status.current() : unknown;
}

void Program::showTransmitLimit(std::optional<int> secondsLeft) {
  const bool sinceBefore = secondsLeft > 0 && transmitGuard.sinceBeforeStart();
  const std::string text = !secondsLeft  ? std::string()
                           : sinceBefore ? "Transmitting since before pelta started: receive in " +
                                               std::to_string(*secondsLeft) + " s"
                           : *secondsLeft > 0
                               ? "Transmit limit in " + std::to_string(*secondsLeft) + " s"
                               : std::string("Transmit limit reached: back to receive");
  if (secondsLeft == 0) log("transmit limit reached: back to receive");
  if (sinceBefore && !sinceBeforeLogged_) log(text);
  sinceBeforeLogged_ = sinceBefore;
  sayRadioWord(MessageWriter::kTransmitLimit, text);
}

void Program::onPortEvent(PortEvent event) {
  switch (event) {
    case PortEvent::kLost:
      log("port lost");
      reportSinceOutage_ = false;
      transmitGuard.noteOutage();
      showPortLost(true);
      return;
    case PortEvent::kReopened:
      // Asked at once: the answer proves the radio is there and turns its reports on again.
      if (started_) {
        requests.pushFront(requestFor(
            cat::askReports(),
            {.resend = false, .hasOwnTimeout = true, .ownTimeout = LivenessProbe::kAnswerTimeout}));
      }
      return;
    case PortEvent::kBack:
      log("port back");
      showPortLost(false);
      // The radio may have changed while it was out of reach: a whole pass.
      if (started_) poller.owe(pump.now());
      return;
  }
}

void Program::showPortLost(bool lost) {
  sayRadioWord(MessageWriter::kPortLost,
               lost ? "Radio port lost: waiting for it on " + portDevice() : "");
}

void Program::sayRadioWord(MessageWriter writer, const std::string& text) {
  messageLine_.set(writer, text);
  faces_.radioWord(writer, messageLine_.entry(writer));
}

std::string Program::portDevice() const {
  return shownText(Link::portDevice(settings_.portText));
}

void Program::log(std::string_view text) {
  logFace_.line(text);
}

void Program::logClient(const std::string& peer, bool came) {
  // The clients that the end closes are not logged one by one: "stopping" said it.
  if (!leaving()) logFace_.client(peer, came, server.clients());
}

void Program::showWaiting(bool waiting) {
  messageLine_.set(MessageWriter::kWaiting, waiting
                                                ? "Waiting for the radio on " + portDevice() +
                                                      " (COM=" + shownText(settings_.portText) + ")"
                                                : "");
}

void Program::faceGone(int face, bool keyed) {
  if (!keyed || faceKeyer_ != face) return;
  faceKeyer_ = 0;
  // It keyed the radio and is gone: nobody is left to unkey it (as a vanished client).
  requests.pushFront(server.receiveForVanished(faceKeyings_));
  transmitGuard.noteKeyerGone();
}

std::string Program::portShown() const {
  return "pelta on " + ownerSide_.device;
}

}  // namespace pelta
