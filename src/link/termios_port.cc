#include "link/termios_port.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "core/clock.h"
#include "core/errors.h"

namespace pelta {

namespace {

constexpr std::size_t kReadBlock = 4096;
// At 4800 baud with 11 bits a character the line moves about 2.3 ms a byte; a write may stall
// for a generous multiple of that before the device counts as not taking data.
constexpr int kWriteGraceMs = 1000;
constexpr int kWriteMsPerByte = 5;

std::string errnoText() {
  return std::strerror(errno);
}

bool isHangUp(int error) {
  return error == EIO || error == ENXIO || error == ENODEV;
}

Millis steadyMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

/// The line settings the radio needs, applied to what the device had.
termios radioSettings(termios t) {
  cfmakeraw(&t);
  cfsetispeed(&t, B4800);
  cfsetospeed(&t, B4800);
  t.c_cflag &= ~(CSIZE | PARENB | CRTSCTS);
  t.c_cflag |= CS8 | CSTOPB | CLOCAL | CREAD;
  t.c_iflag &= ~(IXON | IXOFF | IXANY);
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  return t;
}

bool settingsTaken(const termios& t) {
  constexpr tcflag_t kChecked = CSIZE | PARENB | CSTOPB | CLOCAL | CREAD | CRTSCTS;
  return cfgetispeed(&t) == B4800 && cfgetospeed(&t) == B4800 &&
         (t.c_cflag & kChecked) == (CS8 | CSTOPB | CLOCAL | CREAD);
}

}  // namespace

TermiosPort::~TermiosPort() {
  close();
}

void TermiosPort::open(const std::string& device) {
  close();
  path_ = device;
  fd_ = openConfigured();
  open_ = true;
}

int TermiosPort::openConfigured() const {
  const int fd = ::open(path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == EBUSY) throw FatalError(path_ + " is locked by another program");
    throw FatalError("cannot open " + path_ + ": " + errnoText());
  }
  // From here on every failure must close the descriptor before it throws.
  auto fail = [&](const std::string& what) {
    ::close(fd);
    throw FatalError(what);
  };
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) fail(path_ + " is locked by another program");
    fail("cannot lock " + path_ + ": " + errnoText());
  }
  termios t{};
  if (tcgetattr(fd, &t) != 0) {
    if (errno == ENOTTY) fail(path_ + " is not a serial port");
    fail("cannot open " + path_ + ": " + errnoText());
  }
  ioctl(fd, TIOCEXCL);  // best effort: root may open it anyway; flock is what keeps tools out
  const termios wanted = radioSettings(t);
  if (tcsetattr(fd, TCSANOW, &wanted) != 0) fail("cannot set up " + path_ + ": " + errnoText());
  termios applied{};
  if (tcgetattr(fd, &applied) != 0 || !settingsTaken(applied)) {
    fail(path_ + " does not take 4800 baud, 8 data bits, 2 stop bits");
  }
  const int rts = TIOCM_RTS;
  if (ioctl(fd, TIOCMBIC, &rts) != 0 && errno != ENOTTY && errno != EINVAL) {
    fail("cannot clear RTS on " + path_ + ": " + errnoText());
  }
  return fd;
}

void TermiosPort::dropDevice() {
  if (fd_ >= 0) ::close(fd_);  // the lock goes with the descriptor
  fd_ = -1;
}

void TermiosPort::lose(const std::string& why) {
  dropDevice();
  throw DeviceError(path_ + ": " + why);
}

std::size_t TermiosPort::waiting() {
  if (next_ < buffer_.size()) return buffer_.size() - next_;
  buffer_.clear();
  next_ = 0;
  if (fd_ < 0) return 0;  // closed, or lost and already reported
  buffer_.resize(kReadBlock);
  ssize_t n;
  do {
    n = ::read(fd_, buffer_.data(), buffer_.size());
  } while (n < 0 && errno == EINTR);
  if (n > 0) {
    buffer_.resize(static_cast<std::size_t>(n));
    return buffer_.size();
  }
  buffer_.clear();
  if (n == 0) lose("the device hung up");
  if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
  if (isHangUp(errno)) lose("the device is gone (" + errnoText() + ")");
  const std::string reason = errnoText();
  throw FatalError("read from " + path_ + ": " + reason);
}

unsigned char TermiosPort::readChar() {
  if (next_ >= buffer_.size()) return 0;
  return buffer_[next_++];
}

void TermiosPort::write(const std::string& bytes) {
  if (!open_) throw FatalError("the serial port is not open");
  if (fd_ < 0) {
    try {
      fd_ = openConfigured();
    } catch (const FatalError& e) {
      throw DeviceError(std::string(e.what()));
    }
  }
  const Millis giveUp =
      steadyMs() + kWriteGraceMs + kWriteMsPerByte * static_cast<Millis>(bytes.size());
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
      if (isHangUp(errno) || errno == EPIPE) lose("the device is gone (" + errnoText() + ")");
      const std::string reason = errnoText();
      throw FatalError("write to " + path_ + ": " + reason);
    }
    // The output queue is full: wait until it drains, within the bound.
    const Millis left = giveUp - steadyMs();
    if (left <= 0) throw DeviceError(path_ + ": the device does not take data");
    pollfd p{fd_, POLLOUT, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left));
    if (ready > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL))) lose("the device hung up");
  }
}

void TermiosPort::close() {
  if (fd_ >= 0) {
    ioctl(fd_, TIOCNXCL);
    ::close(fd_);
  }
  fd_ = -1;
  open_ = false;
  buffer_.clear();
  next_ = 0;
}

}  // namespace pelta
