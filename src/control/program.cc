#include "control/program.h"

#include <algorithm>
#include <utility>

#include "control/key_table.h"
#include "control/parameter_file.h"
#include "core/text.h"

namespace pelta {

namespace {
const std::string kEscKey(1, kEsc);
}

Program::Program(Platform p)
    : platform(std::move(p)),
      pump(platform.clock, platform.waiter, platform.console),
      ui(settings_, screen, platform.console, pump),
      link(platform.port, pump),
      status(settings_, ui, platform.clock),
      commands(settings_, ui, status),
      exchange(settings_, ui, link),
      server(
          pump, [this]() -> const RadioStatus& { return status.current(); },
          [this](RadioRequest r) { requests.push(std::move(r)); }, [this] { drawServerLine(); }) {
  exchange.setRejectionClaim([this](const std::string& c) { return server.claimRejection(c); });
  server.setReportCounter([this] { return link.reportCount(); });
  pump.setFlush([this] { platform.console.render(screen); });
  exchange.setConfirmExit([this] { confirmExit(); });
  link.setTickObserver([this] { exchange.onTick(); });
  link.setReportObserver([this](std::string_view report) {
    status.noteReport(report);
    if (stepReportsDue_ > 0) {
      --stepReportsDue_;
      owedUntil_ = pump.now() + kOwedPassGrace;  // the quiet spell counts from the last report
    }
  });
  if (platform.terminalFd >= 0) {
    pump.watch(platform.terminalFd, kReadable, [this](unsigned ready) {
      if (ready & kHangUp) pump.unwatch(platform.terminalFd);  // a dead terminal never spins
      platform.console.collectInput();
    });
  }
}

void Program::run() {
  startUp();
  mainLoop();
}

void Program::loadParameters() {
  ui.drawFrame(model_);  // the loading screen, on the terminal's own background
  screen.moveTo(7, 30);
  screen.writeLine("LOADING PARAMETERS");
  const char* credits[] = {"Ver 1.0", "Transceiver control for the Kenwood TS-440S family",
                           "Written by the pelta developers"};
  for (int i = 0; i < 3; ++i) {
    screen.moveTo(17 + i, 2);
    screen.write(credits[i]);
  }
  platform.console.render(screen);
  applyParameters(platform.readFile(kParameterFile), settings_);
  pump.pause(kLoadingPause);
  platform.console.beep();
  screen.clear();
}

void Program::installErrorRule() {
  errorRuleInstalled_ = true;
  auto errorRule = [this](const DeviceError&) { ui.beep(); };
  pump.setErrorRule(errorRule);
  link.setErrorRule(errorRule);
  pump.setTimerHandler([this] { link.onTimerTick(); });
}

void Program::startUp() {
  loadParameters();

  installErrorRule();

  ui.setColour(settings_.colorA);
  screen.setBackground(1);
  screen.clear();
  ui.drawFrame(model_);

  screen.moveTo(2, 38);
  screen.writeLine(settings_.myCall);

  link.openPort(Link::portDevice(settings_.portText));
  model_ = Link::modelOf(exchange.ask("ID;", "ID").text);
  ui.drawModelTitle(model_);
  // Automatic reports on: from now on the radio reports every change by itself.
  // A radio that refuses them (its notice shown) is asked for one report, so the panel has
  // something to show; keys work either way.
  if (exchange.ask("AI1;", "IF").kind == Reply::Kind::kRejected) exchange.ask("IF;", "IF");
  if (!settings_.rigctld.empty()) {
    server.listen(settings_.rigctld);
    drawServerLine();
  }
}

void Program::drawServerLine() {
  if (!server.listening()) return;
  // Drawn whenever a client comes or goes, perhaps in the middle of a prompt: the cursor and
  // the colour are put back as they were.
  const int row = screen.row(), col = screen.col(), fg = screen.foreground();
  std::string line = rigctld::serverLine(server.address(), server.clients());
  line.resize(60, ' ');
  ui.setColour(settings_.colorB);
  screen.moveTo(10, 3);
  screen.write(line);
  screen.setForeground(fg);
  screen.moveTo(row, col);
}

void Program::mainLoop() {
  statusPass();
  loop();
}

void Program::loop() {
  for (;;) {
    takeKeys(true);
    if (!requests.empty()) {
      serve(requests.pop());
    } else if (link.reportWaiting() || (passOwed_ && pump.now() >= owedUntil_)) {
      // Reports still due from steps sent are not coming after a quiet spell (a locked dial).
      if (pump.now() >= owedUntil_) stepReportsDue_ = 0;
      ui.drawLegend();
      statusPass();
    } else if (passOwed_) {
      // The requests that cut a pass short bring a report of their own, as a rule: wait for it a
      // while rather than ask the radio for the old one's rows again.
      pump.wait(owedUntil_);
    } else if (!heldKey_) {
      // A notice waits for the operator, and whatever came meanwhile is looked at first.
      if (exchange.showRejections()) continue;
      pump.wait();  // nothing can change until the next event
    }
  }
}

void Program::takeKeys(bool prompts) {
  for (;;) {
    std::string key =
        heldKey_ ? std::exchange(heldKey_, std::nullopt).value() : platform.console.takeKey();
    if (key.empty()) return;
    const KeyEntry* entry = findKey(key);
    if (!entry) continue;
    const bool showsSomething = entry->action == KeyAction::kConfirmExit ||
                                entry->action == KeyAction::kFrequencyEntry ||
                                entry->action == KeyAction::kShowHelp;
    if (showsSomething && (!prompts || !requests.empty())) {
      // Keys act in the order typed: this one waits for the requests before it, and the keys
      // after it stay with the terminal, where its prompt reads them.
      heldKey_ = std::move(key);
      return;
    }
    dispatchKey(*entry);
  }
}

void Program::dispatchKey(const KeyEntry& entry) {
  switch (entry.action) {
    case KeyAction::kSend:
      requests.push({.command = entry.cmd, .prefix = entry.expect, .step = entry.step});
      break;
    case KeyAction::kScanToggle:
      requests.push(commands.scanToggle());
      break;
    case KeyAction::kSplitToggle:
      requests.push(commands.splitToggle());
      break;
    case KeyAction::kTunerToggle:
      requests.push(commands.tunerToggle());
      break;
    case KeyAction::kLock:
      requests.push(commands.lock(true));
      break;
    case KeyAction::kUnlock:
      requests.push(commands.lock(false));
      break;
    case KeyAction::kConfirmExit:
      confirmExit();
      break;
    case KeyAction::kFrequencyEntry:
      if (auto request = commands.frequencyEntry()) requests.push(std::move(*request));
      break;
    case KeyAction::kShowHelp:
      ui.showHelp();
      break;
  }
}

void Program::serve(RadioRequest request) {
  if (request.wanted && !request.wanted()) return;
  // Each step the radio takes brings a report of its own.
  if (request.step) {
    stepReportsDue_ += std::count(request.command.begin(), request.command.end(), ';');
    owedUntil_ = pump.now() + kOwedPassGrace;
  }
  const Reply reply = exchange.ask(request.command, request.prefix);
  if (request.done) request.done(reply);
}

void Program::statusPass() {
  passOwed_ = false;
  if (link.newestReport().empty()) return;  // the radio has sent no report at all yet
  const unsigned long reportNumber = link.reportCount();
  const std::string report = link.takeReport();
  status.takeReport(report);
  // What the report says is shown at once; the other rows follow as their replies come.
  status.drawStatusBox();
  struct Query {
    std::string command;
    const char* prefix;
    void (Status::*take)(std::string_view);
    void (Status::*draw)();
  };
  const Query queries[] = {
      {"FA;", "FA", &Status::takeVfoA, &Status::drawVfoARow},
      {"FB;", "FB", &Status::takeVfoB, &Status::drawVfoBRow},
      {status.memoryQuery(), "MR", &Status::takeMemory, &Status::drawMemoryRow},
  };
  for (const Query& q : queries) {
    // Keys typed meanwhile do not wait for the whole pass: once there are requests, this pass
    // gives way, and the report they bring gets a pass of its own. (A newer report alone does
    // not cut a pass short: each new pass would ask FA again, and its reply, queued behind the
    // reports on the line, would hold back the keys that follow.)
    takeKeys(false);
    // Nor does a query go out while the reports of steps already sent are due: its reply would
    // come only behind them, and hold back every key typed meanwhile.
    if (!requests.empty() || stepReportsDue_ > 0) {
      // Should the requests bring no report, this one is shown again.
      passOwed_ = true;
      owedUntil_ = pump.now() + kOwedPassGrace;
      // What is drawn next without a colour of its own (the key legend) looks as after a pass.
      ui.setColour(settings_.colorI);
      return;
    }
    if (const Reply r = exchange.ask(q.command, q.prefix); r.kind == Reply::Kind::kAnswer) {
      (status.*q.take)(r.text);
      (status.*q.draw)();
    }
  }
  status.drawPanel();
  server.statusChanged(reportNumber);
  // Reports that came meanwhile and say what this pass showed need no pass of their own, unless
  // the selected VFO's reply disagrees with the report (the dial moved and came back meanwhile).
  if (link.newestReport() == report && status.selectedRowAgrees()) link.takeReport();
}

void Program::confirmExit() {
  static const std::string top = char(218) + std::string(38, char(196)) + char(191);
  static const std::string middle =
      char(179) + std::string("    PRESS ESCAPE TO EXIT PROGRAM      ") + char(179);
  static const std::string bottom = char(192) + std::string(38, char(196)) + char(217);

  ui.clearHelpArea();
  ui.setColour(settings_.colorD);
  std::string key;
  for (;;) {
    screen.moveTo(19, 20);
    screen.writeLine(top);
    screen.moveTo(20, 20);
    screen.writeLine(middle);
    screen.moveTo(21, 20);
    screen.writeLine(bottom);
    key = platform.console.takeKey();
    if (!key.empty()) break;
    pump.wait();
  }
  if (key == kEscKey) {
    link.closePort();
    screen.clear();
    ui.setColour(settings_.colorE);
    screen.moveTo(1, 1);
    screen.writeLine("Normal Termination - 73 de TALVO SK");
    platform.console.render(screen);
    throw ProgramExit{0, true};
  }
  ui.clearHelpArea();
}

}  // namespace pelta
