#include "control/program.h"

#include <utility>

#include "cat/commands.h"
#include "commands/frequency_entry.h"
#include "control/exit_question.h"
#include "control/key_table.h"
#include "control/parameter_file.h"
#include "core/text.h"
#include "memory/model_range.h"
#include "screen/layout.h"

namespace pelta {

Program::Program(Platform p)
    : platform(std::move(p)),
      pump(platform.clock, platform.waiter),
      ui(settings_, screen, platform.console),
      link(platform.port, pump),
      status(settings_, ui, platform.clock),
      commands(settings_, ui, status),
      exchange(settings_, ui, link, pump, modes),
      server(
          pump,
          [this]() -> const RadioStatus& {
            // No stale data is served as current while the radio does not answer.
            static const RadioStatus unknown;
            return probe.answering() ? status.current() : unknown;
          },
          [this](RadioRequest r) { requests.push(std::move(r)); }, [this] { drawServerLine(); }),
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
            showAnswering(answering);
          },
          [this](const Reply& r) {
            // A probe answer that says what the panel shows needs no pass and draws nothing.
            if (link.reportWaiting() && link.newestReport() == r.text &&
                r.text == poller.shownReport()) {
              link.takeReport();
            }
          }) {
  exchange.setExitQuestion([this](std::function<void()> declined) {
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
  memoryStore.setChanged([this](int channel) {
    if (memoryList_) memoryList_->channelChanged(channel);
  });
  memoryReader.setProgress([this] {
    if (memoryList_) memoryList_->progressChanged();
  });
  // Under a mode the panel stays live, except on the rows the mode draws.
  status.setRowFilter([this](int row) { return !modes.ownsRow(row); });
  pump.setFlush([this] {
    screen.setCursorVisible(false);  // shown only where a mode takes typed input
    modes.placeCursor();
    platform.console.render(screen);
  });
  link.setReportObserver([this](std::string_view report) {
    status.noteReport(report);
    server.noteReport(report);
    poller.noteReport(pump.now());
    probe.noteAlive();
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

void Program::loadParameters() {
  ui.drawFrame(model_);  // the loading screen, on the terminal's own background
  screen.moveTo(layout::kLoadingTitle.row, layout::kLoadingTitle.col);
  screen.writeLine("LOADING PARAMETERS");
  const char* credits[] = {"Ver 1.0", "Transceiver control for the Kenwood TS-440S family",
                           "Written by the pelta developers"};
  for (int i = 0; i < 3; ++i) {
    screen.moveTo(layout::kCredits.row + i, layout::kCredits.col);
    screen.write(credits[i]);
  }
  platform.console.render(screen);
  applyParameters(platform.readFile(kParameterFile), settings_);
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

  ui.setColour(settings_.colorA);
  screen.setBackground(1);
  screen.clear();
  ui.drawFrame(model_);

  screen.moveTo(layout::kCallSign.row, layout::kCallSign.col);
  screen.writeLine(settings_.myCall);

  link.openPort(Link::portDevice(settings_.portText), [this] { identify(); });
}

void Program::identify() {
  // One step after the other: automatic reports go on once the radio has said who it is.
  requests.push({.command = cat::identityQuery(), .prefix = "ID", .done = [this](const Reply& r) {
                   model_ = Link::modelOf(r.text);
                   const ModelRange range = modelRange(model_);
                   server.setRange({range.low, range.high});
                   ui.drawModelTitle(model_);
                   reportsOn();
                 }});
  if (!settings_.rigctld.empty()) {
    server.listen(settings_.rigctld, settings_.clients);
    drawServerLine();
  }
}

void Program::reportsOn() {
  // From now on the radio reports every change by itself. A radio that refuses (its notice
  // shown) is asked for one report, so the panel has something to show; keys work either way.
  requests.push(
      {.command = cat::autoInformation(true), .prefix = "IF", .done = [this](const Reply& r) {
         if (r.kind != Reply::Kind::kRejected) {
           beginMainLoop();
           return;
         }
         requests.push({.command = cat::statusQuery(),
                        .prefix = "IF",
                        .done = [this](const Reply&) { beginMainLoop(); }});
       }});
}

void Program::drawServerLine() {
  if (!server.listening() || modes.ownsRow(layout::kServerLine.row)) return;
  // Drawn whenever a client comes or goes, perhaps under a prompt: the cursor and the colour
  // are put back as they were.
  const int row = screen.row(), col = screen.col(), fg = screen.foreground();
  std::string line = rigctld::serverLine(server.address(), server.clients(),
                                         server.transmitHolder(), server.access());
  line.resize(layout::kServerLineWidth, ' ');
  ui.setColour(settings_.colorB);
  screen.moveTo(layout::kServerLine.row, layout::kServerLine.col);
  screen.write(line);
  screen.setForeground(fg);
  screen.moveTo(row, col);
}

void Program::loop() {
  for (;;) {
    modes.sweep();
    // A notice waits while a prompt or question takes typed keys.
    if (!modes.holdsNotices()) exchange.showRejections();
    takeKeys();
    if (!exchange.busy()) {
      if (!requests.empty()) {
        serve(requests.pop());
        continue;
      }
      if (started_ && poller.run(pump.now())) continue;
      // The memory read gives way to everything else between two of its queries.
      if (started_ && !poller.inPass()) {
        if (std::optional<RadioRequest> r = memoryReader.next()) {
          serve(std::move(*r));
          continue;
        }
      }
    }
    // "Radio not answering" stays on the message line, also once a mode that covered it ends.
    if (!probe.answering()) {
      if (modes.ownsRow(layout::kMessageLine.row)) {
        notAnsweringShown_ = false;
      } else if (!notAnsweringShown_) {
        showAnswering(false);
      }
    }
    // An owed pass's grace matters only once the radio is free again.
    pump.wait(exchange.busy() ? std::nullopt : poller.deadline());
  }
}

void Program::takeKeys() {
  for (;;) {
    if (!modes.empty()) {
      // A mode that is up owns the keys typed; a held key waits for its own turn, once the
      // modes that opened meanwhile (a report, a notice) have ended.
      std::string key = platform.console.takeKey();
      if (key.empty()) return;
      modes.key(key);
      continue;
    }
    if (!started_) return;  // keys wait until the radio is identified
    const bool free = requests.empty() && !exchange.busy() && !poller.inPass();
    if (heldKey_ && !free) return;
    std::string key =
        heldKey_ ? std::exchange(heldKey_, std::nullopt).value() : platform.console.takeKey();
    if (key.empty()) return;
    const KeyEntry* entry = findKey(key);
    if (!entry) continue;
    if (drawsOwnRows(entry->action) && !free) {
      // Keys act in the order typed: this one waits for the requests before it, and the keys
      // after it wait in the terminal's queue, for the mode it opens.
      heldKey_ = std::move(key);
      return;
    }
    dispatchKey(*entry);
  }
}

void Program::openExitQuestion(std::function<void()> declined) {
  modes.open(std::make_unique<ExitQuestion>(
      settings_, ui,
      [this] {
        link.closePort();
        screen.clear();
        ui.setColour(settings_.colorE);
        screen.moveTo(1, 1);
        screen.writeLine("Normal Termination - 73 de TALVO SK");
        platform.console.render(screen);
        throw ProgramExit{0, true};
      },
      std::move(declined)));
}

void Program::dispatchKey(const KeyEntry& entry) {
  switch (entry.action) {
    case KeyAction::kSend:
      if (entry.cmd.rfind(cat::transmit(), 0) == 0) server.operatorKeyed();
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
      openExitQuestion();
      break;
    case KeyAction::kFrequencyEntry:
      modes.open(std::make_unique<FrequencyEntry>(
          settings_, ui, status, [this](RadioRequest r) { requests.push(std::move(r)); }));
      break;
    case KeyAction::kShowHelp:
      ui.showHelp();
      break;
    case KeyAction::kMemoryList:
      openMemoryList();
      break;
  }
}

void Program::openMemoryList() {
  auto list = std::make_unique<MemoryList>(
      settings_, ui, status, memoryStore, memoryReader, modes,
      [this](RadioRequest r) { requests.push(std::move(r)); },
      [this](const std::string& key) {
        // The panel's own keys that only send (A and B choose the VFO a store takes).
        const KeyEntry* entry = findKey(key);
        if (entry && !entry->step && !drawsOwnRows(entry->action)) dispatchKey(*entry);
      },
      [this] {
        memoryList_ = nullptr;
        ui.clearHelpArea();
        status.drawPanel();
        drawServerLine();
        ui.setColour(settings_.colorA);
        ui.drawLegend();
      });
  memoryList_ = list.get();
  ui.clearHelpArea();
  modes.open(std::move(list));
}

void Program::serve(RadioRequest request) {
  if (request.wanted && !request.wanted()) return;
  poller.noteRequest(request, pump.now());
  startExchange(std::move(request));
}

void Program::startExchange(RadioRequest request) {
  probe.noteExchange();
  exchange.start(std::move(request));
}

void Program::beginMainLoop() {
  started_ = true;
  probe.start();
}

void Program::showAnswering(bool answering) {
  if (modes.ownsRow(layout::kMessageLine.row)) return;  // a prompt or notice has it
  if (answering && !notAnsweringShown_) return;
  const int row = screen.row(), col = screen.col(), fg = screen.foreground();
  if (answering) {
    ui.clearMessageLine();
  } else {
    ui.setColour(settings_.colorD);
    ui.showMessage("Radio not answering");
  }
  notAnsweringShown_ = !answering;
  screen.setForeground(fg);
  screen.moveTo(row, col);
}

}  // namespace pelta
