// Signals as events of the wait loop: handlers only record; the program acts at its next wake-up.
//
// SIGTERM, SIGHUP, SIGINT and SIGWINCH stay blocked except inside the wait (waitMask()), so they
// can only arrive while the program waits, never between two steps of its logic. SIGSEGV,
// SIGBUS, SIGFPE, SIGILL and SIGABRT restore the terminal in an emergency and are then raised
// again with their default action (a core dump where enabled).
#pragma once

#include <csignal>

namespace pelta {

/// Installs the handlers and blocks the four recorded signals. Call once, before the terminal is
/// set up, so that ncurses sees them handled and installs none of its own. `emergencyRestore`
/// (may be null) is run from the crash handlers: it may only use async-signal-safe calls.
void installSignalHandlers(void (*emergencyRestore)());

/// The signal mask to wait with (epoll_pwait, ppoll): the current mask with the recorded signals
/// unblocked.
sigset_t waitMask();

/// The termination signal (SIGTERM, SIGHUP, SIGINT) recorded since the last call, or 0.
/// The first one recorded wins.
int takeTerminationSignal();

/// True once after one or more SIGWINCH: the terminal changed its size.
bool takeResize();

/// Records a hang-up as if SIGHUP had come: the terminal is gone (seen by the waiter).
void noteHangup();

}  // namespace pelta
