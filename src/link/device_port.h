// The serial port the COM setting names, whatever carries it: a TcpPort for HOST:PORT (a serial
// server such as ser2net has the radio's line), a TermiosPort for a device path.
#pragma once

#include <memory>
#include <string>

#include "core/host_port.h"
#include "core/serial_port.h"

namespace pelta {

class DevicePort : public SerialPort {
 public:
  DevicePort();
  ~DevicePort() override;
  DevicePort(const DevicePort&) = delete;
  DevicePort& operator=(const DevicePort&) = delete;

  /// Opens `device` as Link::portDevice() gave it: a path beginning with "/" on a TermiosPort,
  /// anything else (HOST:PORT, [IPv6]:PORT) on a TcpPort.
  void open(const std::string& device) override;
  bool isOpen() const override;
  bool connecting() const override;
  void finishConnect() override;
  std::string_view read() override;
  void write(std::string_view bytes) override;
  bool outputPending() const override;
  void flush() override;
  void discardOutput() override;
  void close() override;
  int pollFd() const override;
  bool lost() const override;
  void reopen() override;

  /// True when `device` names a network link rather than a local device.
  static bool isNetwork(const std::string& device) {
    return !device.empty() && device[0] != '/' && parseHostPort(device).has_value();
  }

 private:
  /// The port in use; before the first open() a closed TermiosPort stands in.
  std::unique_ptr<SerialPort> port_;
};

}  // namespace pelta
