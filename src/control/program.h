// The program: start-up, the main loop, the key dispatch and the exit confirmation.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "commands/commands.h"
#include "control/key_table.h"
#include "control/operator_exchange.h"
#include "control/request_queue.h"
#include "core/clock.h"
#include "core/console.h"
#include "core/event_pump.h"
#include "core/serial_port.h"
#include "core/settings.h"
#include "core/waiter.h"
#include "link/link.h"
#include "rigctld/server.h"
#include "screen/screen_buffer.h"
#include "screen/ui.h"
#include "status/status.h"

namespace pelta {

/// What the program runs on: the real adapters in main(), fakes in tests.
struct Platform {
  Clock& clock;
  Waiter& waiter;
  Console& console;
  SerialPort& port;
  /// Reads a whole text file of the current directory; throws FatalError when it cannot.
  std::function<std::string(const std::string& name)> readFile;
  /// The terminal's input descriptor, watched for keys (-1: none).
  int terminalFd = -1;
};

class Program {
 public:
  /// How long the loading screen stays up after the parameter file has been read.
  static constexpr Millis kLoadingPause = 400;
  /// How long a pass that gave way to requests waits for the report they bring, and how long the
  /// line may stay quiet while step reports are due, before the pass is run again on the report
  /// it had (a step's report takes about 100 ms at 4800 baud).
  static constexpr Millis kOwedPassGrace = 300;

  explicit Program(Platform platform);

  /// Start-up, then the main loop. Ends only by throwing ProgramExit (or FatalError).
  void run();

  void startUp();
  /// The error rule (a device failure beeps and the program goes on) and the timer handler.
  void installErrorRule();
  /// The first status pass, then loop().
  void mainLoop();
  /// The main loop: keys into the request queue, requests to the radio, a status pass for each
  /// new report, and otherwise a wait for the next event.
  void loop();
  /// Asks whether to leave; ESC ends the program, any other key returns.
  void confirmExit();
  /// Decodes the newest status report, asks for the VFO and memory frequencies, draws the panel.
  void statusPass();

  const Settings& settings() const { return settings_; }
  const std::string& model() const { return model_; }
  bool errorRuleInstalled() const { return errorRuleInstalled_; }

 private:
  void loadParameters();
  /// Takes the keys that wait, in order: radio commands join the request queue; a key that
  /// opens a prompt or the help waits until the queue before it has been served (and, without
  /// `prompts`, until the main loop takes it).
  void takeKeys(bool prompts);
  void dispatchKey(const KeyEntry& entry);
  void serve(RadioRequest request);
  /// Row 10: the shared-radio server's address and clients, when it is on.
  void drawServerLine();

 public:
  Platform platform;
  ScreenBuffer screen;
  EventPump pump;

 private:
  Settings settings_;
  std::string model_ = "440";
  bool errorRuleInstalled_ = false;
  /// A key that shows something, waiting for the requests typed before it.
  std::optional<std::string> heldKey_;
  /// A pass gave way before its end: the newest report is owed a whole pass, from owedUntil_ on
  /// (or at once when a report comes).
  bool passOwed_ = false;
  Millis owedUntil_ = 0;
  /// Reports still to come for steps sent (one a step).
  long stepReportsDue_ = 0;

 public:
  Ui ui;
  Link link;
  Status status;
  Commands commands;
  OperatorExchange exchange;
  RequestQueue requests;
  rigctld::Server server;
};

}  // namespace pelta
