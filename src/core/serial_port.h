// The serial seam: the one channel to the radio (a tty, a pty, or a network link to one).
#pragma once

#include <string>
#include <string_view>

namespace pelta {

/// Abstract so it can be faked in tests. The real implementations are TermiosPort and TcpPort.
/// Nothing here blocks: waiting for input, for the device to take output, or for a connection
/// is done by the event pump on pollFd(). Device failures are thrown as DeviceError; a port that
/// cannot be opened as FatalError.
class SerialPort {
 public:
  virtual ~SerialPort() = default;
  virtual void open(const std::string& device) = 0;
  virtual bool isOpen() const = 0;
  /// True while a connection is still being made (watch pollFd() for writable, then call
  /// finishConnect()). A local device is never connecting.
  virtual bool connecting() const { return false; }
  /// Completes a connection that pollFd() reported writable; throws FatalError when it failed.
  virtual void finishConnect() {}
  /// What the device has for us now ("" when nothing), valid until the next call. Throws
  /// DeviceError once when the device is found lost.
  virtual std::string_view read() = 0;
  /// Writes what the device takes now and keeps the rest for flush(); reopens a lost device
  /// first. Throws DeviceError when the device is lost or cannot be reopened.
  virtual void write(std::string_view bytes) = 0;
  /// True while written bytes wait for the device to take them.
  virtual bool outputPending() const = 0;
  /// Writes more of the pending output (pollFd() was writable).
  virtual void flush() = 0;
  /// Drops the pending output (the device stopped taking data).
  virtual void discardOutput() = 0;
  virtual void close() = 0;
  /// The descriptor to watch, or -1 for none (closed, or lost).
  virtual int pollFd() const = 0;
  /// True while the device is lost: it hung up (or its connection dropped) and has not been
  /// opened again since.
  virtual bool lost() const { return false; }
  /// Opens a lost device again (nothing when it is not lost); throws DeviceError when it cannot
  /// yet. A network link may still be connecting afterwards.
  virtual void reopen() {}
};

}  // namespace pelta
