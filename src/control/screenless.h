// The program without its screen, on the real adapters: `pelta --serve`, and any job that runs
// to its end with nobody at a terminal.
//
// It is the same Program as the full-screen one (the same loop, request queue, status poller,
// liveness probe and server); only the console shows nothing and reads no keys, and the events
// that matter go to stderr, one line each ("pelta: radio identified: TS-440S"), with no
// terminal control bytes. Standard input is never read.
//
// SIGTERM and SIGINT end it with exit status 0, SIGHUP with 128 + 1; a transmitting radio is
// put back to receive first (Program::leave()).
//
// A job without the screen (a memory backup, say) uses it like this:
//
//   ScreenlessRun run{.configFile = line.configFile};
//   run.prepare = [&](Program& program) {
//     program.setStarted([&] { /* push the job's first requests */ });
//     // ... when the job is done: program.leave([] { throw ProgramExit{0, false}; });
//   };
//   return runScreenless(run);
#pragma once

#include <functional>
#include <string>

#include "control/program.h"

namespace pelta {

struct ScreenlessRun {
  /// The parameter file --config names; "" for the usual places.
  std::string configFile;
  /// What the command line sets over the parameter file.
  SettingsOptions options;
  /// --serve: settings without a RIGCTLD line (nor -t) end the run at once, with one line on
  /// stderr and exit status kConfigExitCode.
  bool needsServer = false;
  /// Called with the program before it runs.
  std::function<void(Program&)> prepare;
  /// The events logged on stderr; a job that prints its own progress and outcome sets false.
  bool logEvents = true;
  /// Told the error that ends the run (the job names it in its own outcome); unset: its line
  /// goes to stderr.
  std::function<void(const std::string& what)> failed;
  /// The exit status for the termination signal that ends the run; unset: 0 for SIGTERM and
  /// SIGINT, 128 + 1 for SIGHUP.
  std::function<int(int signal)> signalStatus;
};

/// Runs the program without its screen; returns the exit status: 0 at the end a job or a
/// termination signal asked for, 1 after an error ("pelta: <what>" on stderr), kConfigExitCode
/// (78) for settings that cannot be used (no file, unreadable, a value refused, no RIGCTLD
/// line for --serve), 128 + 1 on SIGHUP.
int runScreenless(const ScreenlessRun& run);

}  // namespace pelta
