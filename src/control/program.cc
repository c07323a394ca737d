#include "control/program.h"

#include <exception>
#include <utility>

#include "commands/frequency_entry.h"
#include "control/command_line.h"
#include "control/exit_question.h"
#include "control/key_table.h"
#include "control/parameter_file.h"
#include "core/text.h"
#include "screen/layout.h"
#include "screen/pause_notice.h"
#include "screen/yes_no_question.h"

namespace pelta {

Program::Program(Platform p)
    : platform_(std::move(p)),
      pump_(platform_.clock, platform_.waiter),
      face_(settings_, platform_.console, localHost()),
      owner_(platform_.clock, platform_.port, pump_, settings_, platform_.probePeriod, face_,
             logFace_,
             {.askExit =
                  [this](std::function<void()> declined) {
                    // Without a screen nobody can answer: the program goes on serving.
                    if (logFace_.on()) {
                      declined();
                      return;
                    }
                    // The operator's own question is up already: it stands for this one.
                    if (modes_.has<ExitQuestion>()) {
                      declined();
                      return;
                    }
                    openExitQuestion(std::move(declined));
                  },
              .leaving = [this] { return leaving(); }}) {
  face_.connect(owner_.radio());
  pump_.setFlush([this] {
    screen_.setCursorVisible(false);  // shown only where a mode takes typed input
    modes_.placeCursor();
    face_.messageLine().refresh();  // a word a mode covered is drawn again once the mode has gone
    platform_.console.render(screen_);
    owner_.refreshFaces();
  });
  if (platform_.terminalFd >= 0) {
    pump_.watch(platform_.terminalFd, kReadable, [this](unsigned ready) {
      if (ready & kHangUp) pump_.unwatch(platform_.terminalFd);  // a dead terminal never spins
      platform_.console.inputReady();
      syncInputTimer();
    });
  }
}

void Program::syncInputTimer() {
  inputTimer_.set(platform_.console.inputDeadline());
}

void Program::run() {
  loadParameters();
  owner_.settingsRead(false);
  pump_.addTimer(pump_.now() + kLoadingPause, [this] { afterLoading(); });
  loop();
}

void Program::runScreenless(const std::function<void(const Settings&)>& check) {
  log("started (" + versionLine() + ")");
  readSettings();
  if (check) check(settings_);
  owner_.settingsRead(settings_.verbose);
  pump_.addTimer(pump_.now(), [this] { afterLoading(); });
  loop();
}

void Program::loadParameters() {
  ui_.drawFrame(owner_.model().title);  // the loading screen, on the terminal's own background
  screen_.moveTo(layout::kLoadingTitle.row, layout::kLoadingTitle.col);
  screen_.writeLine("LOADING PARAMETERS");
  const char* credits[] = {"Ver 1.0", "Transceiver control for the Kenwood TS-440S family",
                           "Written by the pelta developers"};
  for (int i = 0; i < 3; ++i) {
    screen_.moveTo(layout::kCredits.row + i, layout::kCredits.col);
    screen_.write(credits[i]);
  }
  platform_.console.render(screen_);
  readSettings();
}

void Program::readSettings() {
  applyParameters(platform_.readFile(kParameterFile), settings_);
  applyOptions(platform_.options, settings_);
}

void Program::installErrorRule() {
  errorRuleInstalled_ = true;
  auto errorRule = [this](const DeviceError&) { ui_.beep(); };
  pump_.setErrorRule(errorRule);
  owner_.setErrorRule(errorRule);
}

void Program::afterLoading() {
  platform_.console.beep();
  screen_.clear();
  installErrorRule();

  face_.drawFrame(owner_.model().title);
  owner_.openPort();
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
  modes_.sweep();
  if (logFace_.on()) {
    // Silent: the probe says so, or a request timed out (its report is up, to be acknowledged
    // below). The probe alone would not tell: it waits for a quiet spell, and requests sent
    // again after their time-outs leave none. Back: the probe has its answer and a reply came
    // since the last time-out.
    logFace_.followRadio(owner_.silent(!modes_.empty()), owner_.heard());
    LogFace::answer(modes_);
  }
  // A notice waits while a prompt or question takes typed keys.
  if (!modes_.holdsNotices()) owner_.showRejections();
  face_.takeKeys();
  if (leaving()) return;  // the exit question has been answered
  owner_.takeFaceKeys();
  if (owner_.serveNext()) return;
  pump_.wait(owner_.deadline());
}

ScreenFace::Host Program::localHost() {
  return {
      .nextKey = [this] { return nextKey(); },
      .modeKey = [this] { return platform_.console.takeKey(); },
      .keyWaiting = [this] { return !earlyKeys_.empty() || platform_.console.keyWaiting(); },
      .beforeStart = [this] { return takeEarlyKey(); },
      .started = [this] { return owner_.started(); },
      .radioFree = [this] { return owner_.radioFree(); },
      .submit = [this](RadioRequest r) { owner_.submit(std::move(r)); },
      .sending =
          [this](const KeyEntry& entry) {
            if (entry.transmits) owner_.operatorKeyed();
          },
      .exit = [this] { openExitQuestion(); },
      .entryNotice =
          [this](std::string text) {
            // It stays until the next key, which then does what it always does.
            modes_.open(std::make_unique<PassingNotice>(
                ui_, std::move(text), [this](std::string key) { earlyKeys_.push_front(key); }));
          },
      .listClosed = [this] { owner_.redrawPanel(); },
      .model = [this]() -> const cat::ModelFacts& { return owner_.model(); },
  };
}

bool Program::takeEarlyKey() {
  // Other keys wait until start-up is done; ESC can leave at once, also while nothing
  // answers. (Before the frame is up there is nowhere to ask.)
  if (!errorRuleInstalled_) return false;
  std::string key = platform_.console.takeKey();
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
  if (earlyKeys_.empty()) return platform_.console.takeKey();
  std::string key = std::move(earlyKeys_.front());
  earlyKeys_.pop_front();
  return key;
}

void Program::openExitQuestion(std::function<void()> declined) {
  auto farewell = [this] {
    leave([this] {
      owner_.closePort();
      screen_.clear();
      ui_.setColour(settings_.colorE);
      screen_.moveTo(1, 1);
      screen_.writeLine("Normal Termination - 73 de TALVO SK");
      platform_.console.render(screen_);
      throw ProgramExit{0, true};
    });
  };
  auto question = std::make_unique<ExitQuestion>(settings_, ui_, nullptr, declined);
  question->setLeave([this, farewell, declined, q = question.get()] {
    // The radio is every attached screen's too: their operators are asked for first.
    if (owner_.attachedScreens() == 0) return farewell();
    q->close();
    modes_.open(std::make_unique<YesNoQuestion>(
        ui_, settings_.colorD,
        [this] {
          const int n = owner_.attachedScreens();
          return std::to_string(n) + (n == 1 ? " screen" : " screens") +
                 " attached: leave anyway? (Y/N)";
        },
        [farewell, declined](bool yes) {
          if (yes) return farewell();
          if (declined) declined();
        }));
  });
  modes_.open(std::move(question));
}

void Program::leave(std::function<void()> last, std::string_view why) {
  if (leaving()) return;
  last_ = std::move(last);
  farewellBy_ = pump_.now() + kFarewellBudget;
  if (!why.empty()) log(why);
  log("stopping");
}

void Program::farewellTurn() {
  switch (owner_.farewell(farewellBy_)) {
    case RadioOwner::Farewell::kEnd:
      last_();
      throw ProgramExit{1, false};  // `last` ends the program; this only guards that contract
    case RadioOwner::Farewell::kSent:
      return;
    case RadioOwner::Farewell::kWait:
      pump_.wait(farewellBy_);
      return;
  }
}

void Program::log(std::string_view text) {
  logFace_.line(text);
}

}  // namespace pelta
