// What every real channel to the radio shares, whatever carries it (a tty, a pty, a TCP link):
// non-blocking reads and writes on one descriptor, output kept until the device takes it, and
// the lost-and-reopen policy.
//
// Principles of operation
// - Nothing blocks: read() takes what the descriptor has, write() writes what it takes and keeps
//   the rest; the owner watches pollFd() (writable while outputPending()) and calls flush().
// - A hang-up (read() returns 0, EIO, ENXIO, ENODEV, EPIPE, ECONNRESET, ...) makes the port
//   "lost": the descriptor is closed at once so no poll can spin on it, pollFd() says -1, and
//   DeviceError is thrown once. The port still counts as open: it is the program's one channel to
//   the radio. The next write() opens the same device again (openDevice()), so a re-plugged
//   adapter, a symlink pointing at a new device, or a network peer that came back is taken up.
// - Errors: a device that cannot be opened is a FatalError with a readable message (a
//   DeviceError when it happens on a reopen); a lost device is a DeviceError; anything
//   unexpected is a FatalError.
#pragma once

#include <array>
#include <string>

#include "core/serial_port.h"

namespace pelta {

class StreamPort : public SerialPort {
 public:
  ~StreamPort() override;
  StreamPort() = default;
  StreamPort(const StreamPort&) = delete;
  StreamPort& operator=(const StreamPort&) = delete;

  void open(const std::string& device) override;
  /// True from a successful open() until close(), also while the device is lost.
  bool isOpen() const override { return open_; }
  std::string_view read() override;
  void write(std::string_view bytes) override;
  bool outputPending() const override { return !output_.empty(); }
  void flush() override;
  void discardOutput() override { output_.clear(); }
  void close() override;
  int pollFd() const override { return fd_; }
  /// True while the device is lost (between a hang-up and a successful reopen).
  bool lost() const override { return open_ && fd_ < 0; }
  void reopen() override;

 protected:
  /// Opens and sets up the device; returns the descriptor (non-blocking) or throws FatalError.
  virtual int openDevice(const std::string& device) = 0;
  /// Called before the descriptor is closed by close().
  virtual void beforeClose(int /*fd*/) {}
  /// The device as the operator named it, for messages.
  const std::string& device() const { return device_; }
  /// Replaces the descriptor (a connection that was being made).
  void setFd(int fd) { fd_ = fd; }
  [[noreturn]] void lose(const std::string& why);

 private:
  void dropDevice();

  std::string device_;
  int fd_ = -1;
  bool open_ = false;
  std::string output_;
  std::array<char, 4096> input_{};  ///< what the last read() took
};

}  // namespace pelta
