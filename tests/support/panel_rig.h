// The radio's panel on the fake platform without the program around it: the link and its pump,
// the status and its pass, the commands, drawn into a screen of their own. For tests of those
// parts alone, which drive them directly.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "commands/commands.h"
#include "control/status_poller.h"
#include "core/event_pump.h"
#include "core/settings.h"
#include "link/link.h"
#include "screen/screen_buffer.h"
#include "screen/ui.h"
#include "status/status.h"
#include "support/fakes.h"

namespace pelta::testing {

struct PanelRig {
  /// The port open; every report told to the status and its pass, as the radio's owner does; a
  /// device failure beeps.
  PanelRig() {
    auto beep = [this](const DeviceError&) { ui.beep(); };
    pump.setErrorRule(beep);
    link.setErrorRule(beep);
    link.setReportObserver([this](std::string_view report) {
      status.noteReport(report);
      poller.noteReport(pump.now());
    });
    link.openPort("/dev/fake", {});
  }

  template <typename F>
  bool runStep(F&& f) {
    return runUntilIdle(std::forward<F>(f));
  }
  std::string text(int row, int col, int len) const { return screen.textAt(row, col, len); }
  int fg(int row, int col) const { return screen.at(row, col).fg; }

  VirtualClock clock;
  FakeConsole console{clock};
  FakeSerial port{clock};
  FakeWaiter waiter{clock, console, port};
  EventPump pump{clock, waiter};
  Settings settings;
  ScreenBuffer screen;
  Ui ui{settings, screen, console};
  Link link{port, pump};
  Status status{settings, ui, clock};
  Commands commands{settings, ui, status};
  /// Each query of a pass goes straight to the link.
  StatusPoller poller{settings,
                      ui,
                      link,
                      status,
                      [this](RadioRequest r) { link.start(r.query, std::move(r.done)); },
                      [this] { ui.drawLegend(); },
                      [](unsigned long) {}};
};

}  // namespace pelta::testing
