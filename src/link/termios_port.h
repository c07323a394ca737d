// The real serial port: a tty (or a pty standing in for one) set up for the radio's CAT line.
//
// Principles of operation
// - One descriptor, opened O_RDWR|O_NOCTTY|O_NONBLOCK: the radio's line never becomes our
//   controlling terminal, and no read or write can block the program's single thread.
// - Exclusive: flock(LOCK_EX|LOCK_NB) keeps out other programs that lock (as serial tools do),
//   TIOCEXCL keeps out other opens by non-root users.
// - Line settings for the radio: cfmakeraw (no echo, no translation, no signals), 4800 baud both
//   ways, 8 data bits, no parity, 2 stop bits, CLOCAL (carrier ignored), CREAD, no RTS/CTS and no
//   XON/XOFF flow control, VMIN=1/VTIME=0. The settings are read back after tcsetattr, since a
//   driver may silently refuse some. RTS is then cleared (modem lines after the settings); a
//   device without modem lines, a pty, answers ENOTTY/EINVAL, which is expected.
// - Reading, writing, losing and reopening the device are StreamPort's.
#pragma once

#include <string>

#include "link/stream_port.h"

namespace pelta {

class TermiosPort : public StreamPort {
 public:
  TermiosPort() = default;
  ~TermiosPort() override;

 protected:
  /// Opens and sets up `device` (a path such as /dev/ttyUSB0). Throws FatalError
  /// "cannot open <path>: <reason>", "<path> is locked by another program",
  /// "<path> is not a serial port" or "<path> does not take 4800 baud, 8 data bits, 2 stop bits".
  int openDevice(const std::string& device) override;
  void beforeClose(int fd) override;
};

}  // namespace pelta
