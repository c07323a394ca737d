/*
 * Forwards every call to one held port, which open() replaces according to the device text, so
 * callers keep one object whichever transport is used.
 */
#include "link/device_port.h"

#include "link/tcp_port.h"
#include "link/termios_port.h"

namespace pelta {

DevicePort::DevicePort() : port_(std::make_unique<TermiosPort>()) {}

DevicePort::~DevicePort() = default;

void DevicePort::open(const std::string& device) {
  // Closed before the choice is made, so the old port has let go of its device when the new one
  // opens.
  port_->close();
  if (isNetwork(device)) {
    port_ = std::make_unique<TcpPort>();
  } else {
    port_ = std::make_unique<TermiosPort>();
  }
  // Should this throw, the new port stays in place and receives the later calls.
  port_->open(device);
}

bool DevicePort::isOpen() const {
  return port_->isOpen();
}
bool DevicePort::connecting() const {
  return port_->connecting();
}
void DevicePort::finishConnect() {
  port_->finishConnect();
}
std::string_view DevicePort::read() {
  return port_->read();
}
void DevicePort::write(std::string_view bytes) {
  port_->write(bytes);
}
bool DevicePort::outputPending() const {
  return port_->outputPending();
}
void DevicePort::flush() {
  port_->flush();
}
void DevicePort::discardOutput() {
  port_->discardOutput();
}
void DevicePort::close() {
  port_->close();
}
int DevicePort::pollFd() const {
  return port_->pollFd();
}

bool DevicePort::lost() const {
  return port_->lost();
}

void DevicePort::reopen() {
  port_->reopen();
}

}  // namespace pelta
