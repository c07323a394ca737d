// A whole program on the fake platform, for tests that drive it as the operator would.
#pragma once

#include <stdexcept>
#include <string>
#include <utility>

#include "control/program.h"
#include "support/fakes.h"

namespace pelta::testing {

struct Rig {
  Rig() = default;
  /// A program with a liveness probe of `probePeriod`.
  explicit Rig(Millis period) : probePeriod(period) {}

  VirtualClock clock;
  FakeConsole console{clock};
  FakeSerial port{clock};
  FakeWaiter waiter{clock, console, port};
  std::string parameterFile = "COM=/dev/fake\r\n";
  bool parameterFileMissing = false;
  /// No liveness probe unless a test asks for one: a program that probes never comes to rest.
  Millis probePeriod = 0;
  Program program{Platform{clock,
                           waiter,
                           console,
                           port,
                           [this](const std::string& name) {
                             if (parameterFileMissing)
                               throw FatalError("cannot open " + name +
                                                ": No such file or directory");
                             return parameterFile;
                           },
                           kFakeTerminalFd,
                           probePeriod,
                           nullptr,
                           {}}};
  /// The screen as the terminal shows it: the one last rendered.
  const ScreenBuffer& screen() const {
    if (!console.shown()) throw std::logic_error("the program has rendered nothing yet");
    return *console.shown();
  }

  /// Runs the program until it waits with nothing more scheduled.
  void runUntilIdle() {
    try {
      program.run();
    } catch (const Idle&) {
    }
  }
  /// Runs one routine until it returns or waits with nothing more scheduled.
  template <typename F>
  bool runStep(F&& f) {
    return testing::runUntilIdle(std::forward<F>(f));
  }
  std::string text(int row, int col, int len) const { return screen().textAt(row, col, len); }
  int fg(int row, int col) const { return screen().at(row, col).fg; }
};

}  // namespace pelta::testing
