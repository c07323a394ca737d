// The serial seam: the one channel to the radio.
#pragma once

#include <cstddef>
#include <string>

namespace pelta {

/// Abstract so it can be faked in tests. The real implementation is TermiosPort.
/// Device failures are thrown as DeviceError; a port that cannot be opened as FatalError.
class SerialPort {
 public:
  virtual ~SerialPort() = default;
  virtual void open(const std::string& device) = 0;
  virtual bool isOpen() const = 0;
  /// Number of characters waiting to be read.
  virtual std::size_t waiting() = 0;
  /// Characters already taken from the device and not yet read (asks the device nothing).
  virtual bool buffered() const = 0;
  /// One waiting character; only called when waiting() > 0.
  virtual unsigned char readChar() = 0;
  /// Write the bytes as given (the caller adds the carriage return).
  virtual void write(const std::string& bytes) = 0;
  virtual void close() = 0;
  /// The descriptor the pump should poll for input, or -1 for none (closed, or lost).
  virtual int pollFd() const = 0;
};

}  // namespace pelta
