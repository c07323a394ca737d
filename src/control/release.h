// `pelta --release`: the radio put back to receive after whatever ended the program that had it
// (a crash, SIGKILL, a stop that could not finish), as the unit's ExecStopPost= runs it. It
// opens the port the settings name, asks the radio's status, sends the receive command when the
// report says it transmits, and ends, all within kReleaseBudget. A radio that does not answer
// the question within kReleaseAskBudget gets the receive command unasked: it does no harm to a
// radio that receives, and it is the one chance to end a transmission nobody is left to end.
#pragma once

#include <string>

#include "control/command_line.h"
#include "core/event_pump.h"
#include "core/serial_port.h"

namespace pelta {

/// What releaseRadio() found and did.
enum class Released {
  kWasReceiving,     ///< the report said the radio receives: nothing else was sent
  kBackToReceive,    ///< it transmitted; after the receive command a report shows it receiving
  kSentUnconfirmed,  ///< the receive command went out and no report showed it receiving
  kNotReached,       ///< nothing could be sent (a network link not connected in time)
};

/// The whole run, from the start to the port closed.
inline constexpr Millis kReleaseBudget = 2000;
/// How long the status question may take before the receive command goes out unasked.
inline constexpr Millis kReleaseAskBudget = 1000;

/// On `pump`: opens `device` (as Link::portDevice() names it), releases the radio, closes the
/// port. Throws FatalError when the port cannot be opened.
Released releaseRadio(EventPump& pump, SerialPort& port, const std::string& device);

/// `pelta --release`: the settings (`configFile`, or the usual places, and `options` over them),
/// then releaseRadio() on the real adapters, with one line on stderr. The exit status: 0 when a
/// report showed the radio receiving, kConfigExitCode for settings that cannot be used, 1
/// otherwise. Termination signals do not cut it short.
int runRelease(const std::string& configFile, const SettingsOptions& options = {});

}  // namespace pelta
