/*
 * Makes one attempt to have a radio receiving again, and turns the result into a line on stderr
 * and an exit status. runRelease() reads the settings and builds the clock, waiter, pump and port;
 * releaseRadio() then drives the exchange through callbacks that run while it waits on the pump.
 * Those callbacks share two locals, `outcome` and `receiveSent`, from which the result is read
 * once the port is closed.
 */
#include "control/release.h"

#include <cstdio>
#include <optional>

#include "cat/commands.h"
#include "cat/replies.h"
#include "control/command_line.h"
#include "control/config_location.h"
#include "control/parameter_file.h"
#include "control/transmit_guard.h"
#include "core/epoll_waiter.h"
#include "core/errors.h"
#include "core/settings.h"
#include "core/signals.h"
#include "core/system_clock.h"
#include "link/device_port.h"
#include "link/link.h"
#include "memory/csv_file_io.h"

namespace pelta {

Released releaseRadio(EventPump& pump, SerialPort& port, const std::string& device) {
  Link link(port, pump);
  link.setErrorRule([](const DeviceError&) {});  // what it could not do, the outcome says
  // Both limits count from before the port opens: started at 5000, the question is given up at
  // 6000 and the wait ends at 7000, which leaves a silent radio's receive command about 1000 to be
  // confirmed.
  const Millis end = pump.now() + kReleaseBudget;
  std::optional<Released> outcome;
  bool receiveSent = false;
  auto sendReceive = [&] {
    receiveSent = true;
    // Any report from now on that shows the radio receiving confirms it (one sent before the
    // command, still on its way, may yet say it transmits).
    link.setReportObserver([&](std::string_view report) {
      if (!cat::decodeReport(report).transmitting) outcome = Released::kBackToReceive;
    });
    const RadioRequest r = TransmitGuard::receiveRequest();
    link.start(r.query, [](const Reply&) {});
  };
  auto ask = [&] {
    link.start(cat::askStatus(), [&](const Reply& reply) {
      if (reply.kind == Reply::Kind::kAnswer && !cat::decodeReport(reply.text).transmitting) {
        outcome = Released::kWasReceiving;
        return;
      }
      sendReceive();  // transmitting, or no answer that says otherwise
    });
  };
  // Ending the unanswered question runs its reply handler, which sends the receive command. Once
  // that has gone, `receiveSent` keeps this timer from cutting it short.
  const int askTimer = pump.addTimer(pump.now() + kReleaseAskBudget, [&] {
    if (link.busy() && !receiveSent) link.timeOut();
  });
  try {
    link.openPort(device, ask);
    while (!outcome && pump.now() < end) pump.wait(end);
  } catch (...) {
    // The pump is the caller's and outlives this call, while the timer's callback refers to locals
    // here, so it is cancelled on both ways out.
    pump.cancelTimer(askTimer);
    link.closePort();
    throw;
  }
  pump.cancelTimer(askTimer);
  link.closePort();
  if (outcome) return *outcome;
  return receiveSent ? Released::kSentUnconfirmed : Released::kNotReached;
}

int runRelease(const std::string& configFile, const SettingsOptions& options) {
  // Recorded and never acted on: a stop asked meanwhile waits for the release, which is short.
  installSignalHandlers(nullptr);
  SystemClock clock;
  EpollWaiter waiter(clock);
  EventPump pump(clock, waiter);
  DevicePort port;
  std::string device;
  Released released;
  try {
    Settings settings;
    std::string path;
    applyParameters(readSettingsFile(kParameterFile, configFile, options.setsFile(),
                                     configDirsFromEnvironment(), path),
                    settings);
    applyOptions(options, settings);
    device = Link::portDevice(settings.portText);
    released = releaseRadio(pump, port, device);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "pelta: %s\n", shownText(e.what()).c_str());
    return dynamic_cast<const ConfigError*>(&e) ? kConfigExitCode : 1;
  }
  const char* what = "";
  switch (released) {
    case Released::kWasReceiving:
      what = "the radio on %s is receiving\n";
      break;
    case Released::kBackToReceive:
      what = "the radio on %s was transmitting: back to receive\n";
      break;
    case Released::kSentUnconfirmed:
      what = "receive command sent to the radio on %s; no report confirms it\n";
      break;
    case Released::kNotReached:
      what = "the radio on %s could not be reached\n";
      break;
  }
  std::fputs("pelta: ", stderr);
  // `what` is the format itself, so each text above must hold exactly one %s, for the device.
  std::fprintf(stderr, what, shownText(device).c_str());
  const bool receiving =
      released == Released::kWasReceiving || released == Released::kBackToReceive;
  return receiving ? 0 : 1;
}

}  // namespace pelta
