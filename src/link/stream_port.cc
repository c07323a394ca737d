#include "link/stream_port.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/errors.h"

namespace pelta {

namespace {

std::string errnoText() {
  return std::strerror(errno);
}

bool isHangUp(int error) {
  return error == EIO || error == ENXIO || error == ENODEV || error == EPIPE ||
         error == ECONNRESET || error == ETIMEDOUT || error == EHOSTUNREACH ||
         error == ENETUNREACH || error == ENOTCONN;
}

}  // namespace

StreamPort::~StreamPort() {
  // Derived classes close in their own destructors; this only frees the descriptor.
  if (fd_ >= 0) ::close(fd_);
}

void StreamPort::open(const std::string& device) {
  close();
  device_ = device;
  fd_ = openDevice(device_);
  open_ = true;
}

void StreamPort::dropDevice() {
  if (fd_ >= 0) ::close(fd_);  // a lock goes with the descriptor
  fd_ = -1;
  output_.clear();
}

void StreamPort::lose(const std::string& why) {
  dropDevice();
  throw DeviceError(device_ + ": " + why);
}

std::string_view StreamPort::read() {
  if (fd_ < 0) return {};  // closed, or lost and already reported
  // One block a call: a flood is taken in pieces, so what is held stays bounded; the pump
  // comes back while the device has more.
  for (;;) {
    const ssize_t n = ::read(fd_, input_.data(), input_.size());
    if (n > 0) return std::string_view(input_.data(), static_cast<std::size_t>(n));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return {};
    if (n == 0) lose("the device hung up");
    if (isHangUp(errno)) lose("the device is gone (" + errnoText() + ")");
    const std::string reason = errnoText();
    throw FatalError("read from " + device_ + ": " + reason);
  }
}

void StreamPort::write(std::string_view bytes) {
  if (!open_) throw FatalError("the serial port is not open");
  reopen();
  output_.append(bytes);
  flush();
}

void StreamPort::reopen() {
  if (!lost()) return;
  try {
    fd_ = openDevice(device_);
  } catch (const FatalError& e) {
    throw DeviceError(std::string(e.what()));
  }
}

void StreamPort::flush() {
  if (fd_ < 0) return;
  while (!output_.empty()) {
    const ssize_t n = ::write(fd_, output_.data(), output_.size());
    if (n > 0) {
      output_.erase(0, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;  // the rest when writable
    if (n < 0 && isHangUp(errno)) lose("the device is gone (" + errnoText() + ")");
    const std::string reason = n < 0 ? errnoText() : "nothing written";
    throw FatalError("write to " + device_ + ": " + reason);
  }
}

void StreamPort::close() {
  if (fd_ >= 0) {
    beforeClose(fd_);
    ::close(fd_);
  }
  fd_ = -1;
  open_ = false;
  output_.clear();
}

}  // namespace pelta
