// The program: start-up, the main loop, the key dispatch and the exit confirmation.
#pragma once

#include <functional>
#include <string>

#include "commands/commands.h"
#include "core/clock.h"
#include "core/console.h"
#include "core/event_pump.h"
#include "core/serial_port.h"
#include "core/station.h"
#include "core/waiter.h"
#include "link/link.h"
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
};

class Program {
 public:
  /// How long the loading screen stays up after the parameter file has been read.
  static constexpr Millis kLoadingPause = 400;

  explicit Program(Platform platform);

  /// Start-up, then the main loop. Ends only by throwing ProgramExit (or FatalError).
  void run();

  void startUp();
  /// The first status pass, then loop().
  void mainLoop();
  /// The main loop from its key poll on: poll, dispatch, and a status pass for each report.
  void loop();
  void loadParameters();
  void dispatchKey();
  /// Asks whether to leave; ESC ends the program, any other key returns.
  void confirmExit();

  Platform platform;
  Station st;
  ScreenBuffer screen;
  EventPump pump;
  Ui ui;
  Link link;
  Status status;
  Commands commands;
};

}  // namespace pelta
