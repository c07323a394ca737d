#include "link/termios_port.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/errors.h"

namespace pelta {

namespace {

std::string errnoText() {
  return std::strerror(errno);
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

// PARENB and CRTSCTS are in the mask but not in the expected value, so either one still set fails
// the check.
bool settingsTaken(const termios& t) {
  constexpr tcflag_t kChecked = CSIZE | PARENB | CSTOPB | CLOCAL | CREAD | CRTSCTS;
  return cfgetispeed(&t) == B4800 && cfgetospeed(&t) == B4800 &&
         (t.c_cflag & kChecked) == (CS8 | CSTOPB | CLOCAL | CREAD);
}

}  // namespace

// Closed here because a virtual call from the base destructor would no longer reach this
// beforeClose().
TermiosPort::~TermiosPort() {
  close();
}

int TermiosPort::openDevice(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == EBUSY) throw FatalError(path + " is locked by another program");
    // A serial port belongs to the group dialout: the usual reason it is refused.
    if (errno == EACCES) {
      throw FatalError("cannot open " + path + ": " + errnoText() +
                       " (join the group dialout: sudo adduser $USER dialout, then log in again)");
    }
    throw FatalError("cannot open " + path + ": " + errnoText());
  }
  // From here on every failure must close the descriptor before it throws.
  auto fail = [&](const std::string& what) {
    ::close(fd);
    throw FatalError(what);
  };
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) fail(path + " is locked by another program");
    fail("cannot lock " + path + ": " + errnoText());
  }
  termios t{};
  if (tcgetattr(fd, &t) != 0) {
    if (errno == ENOTTY) fail(path + " is not a serial port");
    fail("cannot open " + path + ": " + errnoText());
  }
  ioctl(fd, TIOCEXCL);  // best effort: root may open it anyway; flock is what keeps tools out
  const termios wanted = radioSettings(t);
  if (tcsetattr(fd, TCSANOW, &wanted) != 0) fail("cannot set up " + path + ": " + errnoText());
  termios applied{};
  if (tcgetattr(fd, &applied) != 0 || !settingsTaken(applied)) {
    fail(path + " does not take 4800 baud, 8 data bits, 2 stop bits");
  }
  const int rts = TIOCM_RTS;
  if (ioctl(fd, TIOCMBIC, &rts) != 0 && errno != ENOTTY && errno != EINVAL) {
    fail("cannot clear RTS on " + path + ": " + errnoText());
  }
  // Bytes that waited from before the open (the replies of a program that had the port and
  // died) answer nothing of ours.
  tcflush(fd, TCIFLUSH);
  return fd;
}

void TermiosPort::beforeClose(int fd) {
  // The mark sits on the terminal, not on the descriptor: while a pty's master stays open it would
  // outlast the close, and an ordinary user's next open would get EBUSY.
  ioctl(fd, TIOCNXCL);
}

}  // namespace pelta
