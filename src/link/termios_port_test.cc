/*
 * Runs the serial port against pseudo-terminals, so line settings, locking, hang-up and reopening
 * go through real kernel calls with no hardware. The fixture holds the master side and hands out
 * the slave's path, which the port opens as its device. Closing the master is what the port sees
 * as a hang-up, so a fixture must outlive the traffic sent through it. Waits for bytes use poll()
 * with a 5-second limit, so missing data ends in a failed comparison and not a hung run.
 */
#include "link/termios_port.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>

#include "core/errors.h"

namespace pelta {
namespace {

/// The master side of a pseudo-terminal: the test plays the radio behind the slave.
class Radio {
 public:
  Radio() {
    fd_ = posix_openpt(O_RDWR | O_NOCTTY);
    EXPECT_GE(fd_, 0);
    grantpt(fd_);
    unlockpt(fd_);
    // ptsname() may reuse a static buffer, so the name is copied; otherwise a second fixture in
    // the same test could change the first one's path.
    path_ = ptsname(fd_);
  }
  ~Radio() { hangUp(); }
  const std::string& path() const { return path_; }
  int fd() const { return fd_; }
  void send(const std::string& s) {
    ASSERT_EQ(::write(fd_, s.data(), s.size()), ssize_t(s.size()));
  }
  /// Reads until `n` bytes have come, or gives up after a bounded wait.
  std::string receive(std::size_t n) {
    std::string got;
    while (got.size() < n) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 5000) <= 0) break;
      char buf[256];
      const ssize_t k = ::read(fd_, buf, sizeof buf);
      if (k <= 0) break;
      got.append(buf, static_cast<std::size_t>(k));
    }
    return got;
  }
  void hangUp() {
    if (fd_ >= 0) ::close(fd_);
    // Forgetting the number keeps the destructor from closing it again after a test has hung up,
    // when it may already belong to another descriptor.
    fd_ = -1;
  }

 private:
  int fd_ = -1;
  std::string path_;
};

/// Everything the port has, once bytes are there (bounded wait on its descriptor).
std::string drain(TermiosPort& port, std::size_t n) {
  std::string got;
  while (got.size() < n) {
    pollfd p{port.pollFd(), POLLIN, 0};
    // poll() ignores a negative descriptor, so for a lost port this times out and returns what was
    // gathered.
    if (::poll(&p, 1, 5000) <= 0) break;
    got += port.read();
  }
  return got;
}

TEST(TermiosPort, SetsUpTheLineForTheRadio) {
  Radio radio;
  TermiosPort port;
  port.open(radio.path());
  termios t{};
  ASSERT_EQ(tcgetattr(radio.fd(), &t), 0);  // a pty master reports its slave's settings
  EXPECT_EQ(cfgetispeed(&t), B4800);
  EXPECT_EQ(cfgetospeed(&t), B4800);
  EXPECT_EQ(t.c_cflag & CSIZE, tcflag_t(CS8));
  EXPECT_TRUE(t.c_cflag & CSTOPB);
  EXPECT_TRUE(t.c_cflag & CLOCAL);
  EXPECT_FALSE(t.c_cflag & (PARENB | CRTSCTS));
  EXPECT_FALSE(t.c_iflag & (IXON | IXOFF | ICRNL));
  EXPECT_FALSE(t.c_oflag & OPOST) << "a carriage return must go out alone";
  EXPECT_FALSE(t.c_lflag & (ICANON | ECHO | ISIG));
  EXPECT_TRUE(port.isOpen());
  EXPECT_GE(port.pollFd(), 0);
}

TEST(TermiosPort, CarriesBytesBothWaysUnaltered) {
  Radio radio;
  TermiosPort port;
  port.open(radio.path());
  EXPECT_EQ(port.read(), "");
  // The tail holds bytes a tty in its usual mode would act on: CR and LF, XON (0x11), XOFF (0x13)
  // and the interrupt character (0x03).
  const std::string reply = "IF00014025000     000000;\r\n\x11\x13\x03\xff";
  radio.send(reply);
  EXPECT_EQ(drain(port, reply.size()), reply);
  port.write("FA;\r");
  EXPECT_EQ(radio.receive(4), "FA;\r");
}

TEST(TermiosPort, HangUpIsOneDeviceErrorThenSilence) {
  Radio radio;
  TermiosPort port;
  port.open(radio.path());
  radio.hangUp();
  EXPECT_THROW(port.read(), DeviceError);
  EXPECT_EQ(port.pollFd(), -1) << "a lost device must not be polled";
  EXPECT_TRUE(port.lost());
  EXPECT_TRUE(port.isOpen());
  EXPECT_EQ(port.read(), "");
  EXPECT_EQ(port.read(), "");
  EXPECT_THROW(port.write("ID;\r"), DeviceError) << "nothing to reopen yet";
}

TEST(TermiosPort, WriteReopensTheDeviceBehindTheSamePath) {
  const auto dir =
      std::filesystem::temp_directory_path() / ("pelta-port-test-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const auto link = dir / "radio";
  Radio first;
  std::filesystem::create_symlink(first.path(), link);
  TermiosPort port;
  // The port keeps the symlink's name, not its target, so a later reopen follows wherever the link
  // then points.
  port.open(link);
  first.hangUp();
  EXPECT_THROW(port.read(), DeviceError);

  Radio second;  // the adapter plugged back in
  const auto fresh = dir / "radio.new";
  std::filesystem::create_symlink(second.path(), fresh);
  // Renaming over the old link swaps it in one step; creating a symlink on an existing name would
  // fail.
  std::filesystem::rename(fresh, link);
  port.write("ID;\r");
  EXPECT_FALSE(port.lost());
  EXPECT_GE(port.pollFd(), 0);
  EXPECT_EQ(second.receive(4), "ID;\r");
  second.send("ID006;");
  EXPECT_EQ(drain(port, 6), "ID006;");
  std::filesystem::remove_all(dir);
}

TEST(TermiosPort, APortRefusedForPermissionNamesTheGroupToJoin) {
  // A file this user may not open for writing: one with no permissions, or for root (whom
  // permissions do not stop) a read-only kernel attribute.
  std::string path = "/sys/kernel/notes";
  if (::geteuid() != 0) {
    char name[] = "/tmp/pelta-denied-XXXXXX";
    const int fd = ::mkstemp(name);
    ASSERT_GE(fd, 0);
    ::close(fd);
    ::chmod(name, 0);
    path = name;
  }
  const int probe = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  // Saved at once, since the close() below may change errno.
  const int why = errno;
  if (probe >= 0) ::close(probe);
  if (probe >= 0 || why != EACCES) GTEST_SKIP() << "no file here refuses " << path;
  TermiosPort port;
  try {
    port.open(path);
    // Unlike FAIL(), this does not return, so the temporary file is still removed below.
    ADD_FAILURE() << "no error";
  } catch (const FatalError& e) {
    EXPECT_EQ(e.what(), "cannot open " + path +
                            ": Permission denied (join the group dialout: sudo adduser $USER "
                            "dialout, then log in again)");
  }
  if (::geteuid() != 0) ::unlink(path.c_str());
}

TEST(TermiosPort, OpenFailuresAreFatalWithAReadableText) {
  TermiosPort port;
  try {
    port.open("/nonexistent/ttyS9");
    FAIL() << "no error";
  } catch (const FatalError& e) {
    EXPECT_STREQ(e.what(), "cannot open /nonexistent/ttyS9: No such file or directory");
  }
  EXPECT_FALSE(port.isOpen());
  EXPECT_EQ(port.pollFd(), -1);

  try {
    // Opening and locking succeed here; it is tcgetattr() that fails, with ENOTTY.
    port.open("/dev/null");
    FAIL() << "no error";
  } catch (const FatalError& e) {
    EXPECT_STREQ(e.what(), "/dev/null is not a serial port");
  }

  Radio radio;
  TermiosPort holder;
  holder.open(radio.path());
  try {
    // An ordinary user is stopped by TIOCEXCL (open gives EBUSY), root by the flock; both paths
    // give the same message.
    port.open(radio.path());
    FAIL() << "no error";
  } catch (const FatalError& e) {
    EXPECT_EQ(e.what(), radio.path() + " is locked by another program");
  }
  holder.close();
  holder.close();           // idempotent
  // The master keeps the tty alive, so exclusive mode would outlast the holder's descriptor if
  // beforeClose() did not clear it.
  port.open(radio.path());  // the lock went with the other port
  EXPECT_TRUE(port.isOpen());
}

TEST(TermiosPort, WriteOnAPortNeverOpenedIsFatal) {
  TermiosPort port;
  EXPECT_THROW(port.write("ID;\r"), FatalError);
  EXPECT_EQ(port.read(), "");
}

TEST(TermiosPort, OutputTheDeviceDoesNotTakeWaitsForFlush) {
  Radio radio;
  TermiosPort port;
  port.open(radio.path());
  // Nobody reads the far side: the pty's queue fills and the rest is kept, never blocking.
  const std::string big(1 << 20, 'x');
  port.write(big);
  EXPECT_TRUE(port.outputPending());
  // As the far side reads, each flush hands the device more, in order.
  std::string got;
  for (int i = 0; i < 100000 && got.size() < 200000; ++i) {
    // Asks for one byte but takes up to 256 per read, so 200000 bytes need at least 782 rounds and
    // may overshoot to 200255; hence the substr() below.
    got += radio.receive(1);
    port.flush();
  }
  EXPECT_EQ(got.substr(0, 200000), big.substr(0, 200000));
  // Over 840000 of the 1048576 bytes are still unread, far more than the pty queues.
  EXPECT_TRUE(port.outputPending());
  port.discardOutput();
  EXPECT_FALSE(port.outputPending());
}

}  // namespace
}  // namespace pelta
