// The two kinds of failure the error rule knows, and the two ways the program ends.
#pragma once

#include <stdexcept>
#include <string>

namespace pelta {

/// A device I/O failure (a port that is gone, EIO, a hang-up): the error rule beeps and the
/// program goes on with the step after the failed one.
struct DeviceError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

/// Any other failure: the program ends with the terminal restored, "pelta: <what>" on stderr
/// and exit status 1.
struct FatalError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

/// A settings file that cannot be used: none found, unreadable, a value refused, or `--serve`
/// without a server to run. As FatalError, but the program ends with kConfigExitCode, on which the
/// service is not started again (the same file would fail the same way).
struct ConfigError : FatalError {
  using FatalError::FatalError;
};

/// The exit status for settings that cannot be used (EX_CONFIG, systemd's "not configured").
inline constexpr int kConfigExitCode = 78;

/// Thrown to end the program: by the exit confirmation (status 0) or on a signal (128 + signal).
/// It unwinds every wait so that the terminal and the port are restored by their owners.
struct ProgramExit {
  int exitCode = 0;
  bool farewell = false;  ///< print the farewell line on the normal screen after restoring
};

}  // namespace pelta
