// The real serial port: a tty (or a pty standing in for one) set up for the radio's CAT line.
//
// Principles of operation
//
// - One descriptor, opened O_RDWR|O_NOCTTY|O_NONBLOCK: the radio's line never becomes our
//   controlling terminal, and no read or write can block the program's single thread. Waiting
//   for input is done by the event pump's poll on pollFd(), never here.
// - Exclusive: flock(LOCK_EX|LOCK_NB) keeps out other programs that lock (as serial tools do),
//   TIOCEXCL keeps out other opens by non-root users.
// - Line settings for the radio: cfmakeraw (no echo, no translation, no signals), 4800 baud both
//   ways, 8 data bits, no parity, 2 stop bits, CLOCAL (carrier ignored), CREAD, no RTS/CTS and no
//   XON/XOFF flow control, VMIN=1/VTIME=0. The settings are read back after tcsetattr, since a
//   driver may silently refuse some. RTS is then cleared (modem lines after the settings); a
//   device without modem lines, a pty, answers ENOTTY/EINVAL, which is expected.
// - Input is read in blocks of up to 4096 bytes into a buffer and handed out one byte at a time;
//   waiting() reads only when the buffer is empty.
// - A hang-up (read() returns 0, EIO, ENXIO: a USB adapter pulled, the other side of a pty gone)
//   makes the port "lost": the descriptor is closed at once so no poll can spin on it, pollFd()
//   says -1, and DeviceError is thrown once. The port still counts as open: it is the program's
//   one channel to the radio. The next write() tries to open the same path again with the same
//   settings, so a re-plugged adapter (or a symlink pointing at a new device) is taken up.
// - Errors: a port that cannot be opened is a FatalError with a readable message; a lost device
//   or a write that fails on the device is a DeviceError; anything unexpected is a FatalError.
#pragma once

#include <string>
#include <vector>

#include "core/serial_port.h"

namespace pelta {

class TermiosPort : public SerialPort {
 public:
  TermiosPort() = default;
  ~TermiosPort() override;
  TermiosPort(const TermiosPort&) = delete;
  TermiosPort& operator=(const TermiosPort&) = delete;

  /// Opens and sets up `device` (a path such as /dev/ttyUSB0). Throws FatalError
  /// "cannot open <path>: <reason>", "<path> is locked by another program",
  /// "<path> is not a serial port" or "<path> does not take 4800 baud, 8 data bits, 2 stop bits".
  void open(const std::string& device) override;
  /// True from a successful open() until close(), also while the device is lost.
  bool isOpen() const override { return open_; }
  /// Bytes buffered; reads what the device has when the buffer is empty. Throws DeviceError
  /// once when the device is found lost; 0 from then on until a write brings it back.
  std::size_t waiting() override;
  /// The next buffered byte; 0 when none (callers ask waiting() first).
  unsigned char readChar() override;
  bool buffered() const override { return next_ < buffer_.size(); }
  /// Writes all of `bytes`, reopening a lost device first. Throws DeviceError when the device
  /// is lost or cannot be reopened, or a write stalls for longer than the line could need;
  /// FatalError for any other failure or when the port is not open.
  void write(const std::string& bytes) override;
  /// Closes the descriptor; idempotent.
  void close() override;
  /// The descriptor to poll, or -1 when closed or lost.
  int pollFd() const override { return fd_; }
  /// True while the device is lost (between a hang-up and a successful reopen).
  bool lost() const { return open_ && fd_ < 0; }

 private:
  /// Opens and sets up `path_`; returns the descriptor or throws FatalError.
  int openConfigured() const;
  /// Closes the descriptor of a device that is gone.
  void dropDevice();
  [[noreturn]] void lose(const std::string& why);

  std::string path_;
  int fd_ = -1;
  bool open_ = false;
  std::vector<unsigned char> buffer_;
  std::size_t next_ = 0;  ///< index of the next byte of buffer_ to hand out
};

}  // namespace pelta
