// The real waiter: blocks in ppoll() on the terminal and the serial port until input, a deadline
// or a signal.
#pragma once

#include <csignal>

#include "core/clock.h"
#include "core/serial_port.h"
#include "core/signals.h"
#include "core/waiter.h"

namespace pelta {

class PollWaiter : public Waiter {
 public:
  /// `ttyFd` is the terminal's input; the port is asked for its descriptor at every wait, since
  /// a lost port stops offering one. Construct after installSignalHandlers(): the mask that
  /// lets the recorded signals in during a wait is taken once, here.
  PollWaiter(Clock& clock, int ttyFd, const SerialPort& port)
      : clock_(clock), ttyFd_(ttyFd), port_(port), mask_(waitMask()) {}

  /// Returns when the terminal or the port has input (or a hang-up to report), when `deadline`
  /// has come (at once when it has passed; never without one), or when a signal arrived. Reads
  /// nothing. Signals are let in only during the wait (see core/signals.h). A terminal that
  /// hangs up is recorded as SIGHUP and not polled again, so a dead terminal never spins.
  void wait(std::optional<Millis> deadline) override;
  bool terminalInputSeen() const override { return ttySeen_; }

 private:
  Clock& clock_;
  int ttyFd_;
  const SerialPort& port_;
  bool ttyGone_ = false;
  bool ttySeen_ = true;  ///< the terminal had input (or news) at the last wait
  sigset_t mask_;
};

}  // namespace pelta
