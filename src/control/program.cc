#include "control/program.h"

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
      ui(st, screen, platform.console, pump),
      link(st, ui, platform.port, pump),
      status(st, ui, link, platform.clock),
      commands(st, ui, link) {
  pump.setFlush([this] { platform.console.render(screen); });
  link.setConfirmExit([this] { confirmExit(); });
}

void Program::run() {
  startUp();
  mainLoop();
}

void Program::loadParameters() {
  ui.drawFrame();  // the loading screen, on the terminal's own background
  screen.moveTo(7, 30);
  screen.writeLine("LOADING PARAMETERS");
  const char* credits[] = {"Ver 1.0", "Transceiver control for the Kenwood TS-440S family",
                           "Written by the pelta developers"};
  for (int i = 0; i < 3; ++i) {
    screen.moveTo(17 + i, 2);
    screen.write(credits[i]);
  }
  platform.console.render(screen);
  applyParameters(platform.readFile(kParameterFile), st.settings);
  pump.pause(kLoadingPause);
  platform.console.beep();
  screen.clear();
}

void Program::startUp() {
  loadParameters();

  st.errorRuleInstalled = true;
  pump.setDeviceErrorHandler([this](const DeviceError& e) { link.onError(e); });
  pump.setTimerHandler([this] { link.onTimerTick(); });

  ui.setColour(st.settings.colorA);
  screen.setBackground(1);
  screen.clear();
  ui.drawFrame();

  screen.moveTo(2, 38);
  screen.writeLine(st.settings.myCall);

  link.openPort();
  link.identifyModel();
  status.startReporting();
}

void Program::mainLoop() {
  status.statusPass();
  loop();
}

void Program::loop() {
  for (;;) {
    st.key = platform.console.takeKey();
    const bool hadKey = !st.key.empty();
    if (hadKey) {
      dispatchKey();
      pump.serve();
    }
    if (beginsWith(st.info, "IF")) {
      ui.drawLegend();
      status.statusPass();
    } else if (st.newestReport != st.decodedReport) {
      // A report came while the last pass waited for its own replies: show the newest state.
      st.info = st.newestReport;
      ui.drawLegend();
      status.statusPass();
    } else if (!hadKey) {
      pump.wait();  // nothing can change until the next event
    }
  }
}

void Program::dispatchKey() {
  const KeyEntry* entry = findKey(st.key);
  if (!entry) return;
  switch (entry->action) {
    case KeyAction::kSend:
      st.cmd = entry->cmd;
      st.expect = entry->expect;
      link.exchange();
      break;
    case KeyAction::kConfirmExit:
      confirmExit();
      break;
    case KeyAction::kFrequencyEntry:
      commands.frequencyEntry();
      break;
    case KeyAction::kScanToggle:
      commands.scanToggle();
      break;
    case KeyAction::kSplitToggle:
      commands.splitToggle();
      break;
    case KeyAction::kShowHelp:
      ui.showHelp();
      break;
    case KeyAction::kTunerToggle:
      commands.tunerToggle();
      break;
    case KeyAction::kLock:
      commands.lockCommand();
      break;
    case KeyAction::kUnlock:
      commands.unlockCommand();
      break;
    case KeyAction::kRitOn:
      commands.ritOnCommand();
      break;
    case KeyAction::kRitOff:
      commands.ritOffCommand();
      break;
    case KeyAction::kXitOn:
      commands.xitOnCommand();
      break;
    case KeyAction::kXitOff:
      commands.xitOffCommand();
      break;
    case KeyAction::kReceive:
      commands.receiveCommand();
      break;
    case KeyAction::kTransmit:
      commands.transmitCommand();
      break;
  }
}

void Program::confirmExit() {
  static const std::string top = char(218) + std::string(38, char(196)) + char(191);
  static const std::string middle =
      char(179) + std::string("    PRESS ESCAPE TO EXIT PROGRAM      ") + char(179);
  static const std::string bottom = char(192) + std::string(38, char(196)) + char(217);

  ui.clearHelpArea();
  ui.setColour(st.settings.colorD);
  for (;;) {
    screen.moveTo(19, 20);
    screen.writeLine(top);
    screen.moveTo(20, 20);
    screen.writeLine(middle);
    screen.moveTo(21, 20);
    screen.writeLine(bottom);
    st.key = platform.console.takeKey();
    if (!st.key.empty()) break;
    pump.wait();
  }
  if (st.key == kEscKey) {
    platform.port.close();
    screen.clear();
    ui.setColour(st.settings.colorE);
    screen.moveTo(1, 1);
    screen.writeLine("Normal Termination - 73 de TALVO SK");
    platform.console.render(screen);
    throw ProgramExit{0, true};
  }
  ui.clearHelpArea();
  st.key.clear();
}

}  // namespace pelta
