#include "core/poll_waiter.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include "core/signals.h"
#include "core/system_clock.h"

namespace pelta {
namespace {

class FdPort : public SerialPort {
 public:
  void open(const std::string&) override {}
  bool isOpen() const override { return true; }
  std::size_t waiting() override { return 0; }
  unsigned char readChar() override { return 0; }
  bool buffered() const override { return false; }
  void write(const std::string&) override {}
  void close() override {}
  int pollFd() const override { return fd; }
  int fd = -1;
};

// Installs the handlers for one test and puts the process's signal state back afterwards.
class PollWaiterTest : public ::testing::Test {
 protected:
  static constexpr int kSignals[] = {SIGTERM, SIGHUP, SIGINT, SIGWINCH, SIGSEGV,
                                     SIGBUS,  SIGFPE, SIGILL, SIGABRT};
  void SetUp() override {
    sigprocmask(SIG_BLOCK, nullptr, &savedMask_);
    for (std::size_t i = 0; i < std::size(kSignals); ++i)
      sigaction(kSignals[i], nullptr, &saved_[i]);
    installSignalHandlers(nullptr);
    takeTerminationSignal();
    takeResize();
  }
  void TearDown() override {
    for (std::size_t i = 0; i < std::size(kSignals); ++i)
      sigaction(kSignals[i], &saved_[i], nullptr);
    sigprocmask(SIG_SETMASK, &savedMask_, nullptr);
    for (int fd : fds_) ::close(fd);
  }
  /// A pseudo-terminal standing in for the operator's terminal: {master, slave}.
  std::pair<int, int> openTerminal() {
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    EXPECT_GE(master, 0);
    grantpt(master);
    unlockpt(master);
    const int slave = ::open(ptsname(master), O_RDWR | O_NOCTTY);
    EXPECT_GE(slave, 0);
    termios raw;
    tcgetattr(slave, &raw);
    cfmakeraw(&raw);  // a key is input at once, as in the program's raw mode
    tcsetattr(slave, TCSANOW, &raw);
    fds_.push_back(slave);
    return {master, slave};
  }

  SystemClock clock_;
  FdPort port_;
  std::vector<int> fds_;

 private:
  sigset_t savedMask_;
  struct sigaction saved_[std::size(kSignals)];
};

TEST_F(PollWaiterTest, SignalsArriveOnlyInsideTheWait) {
  PollWaiter waiter(clock_, -1, port_);
  raise(SIGTERM);
  raise(SIGWINCH);
  EXPECT_EQ(takeTerminationSignal(), 0) << "blocked outside the wait";
  EXPECT_FALSE(takeResize());
  waiter.wait(clock_.now() + 10000);  // the pending signals end the wait at once
  EXPECT_EQ(takeTerminationSignal(), SIGTERM);
  EXPECT_EQ(takeTerminationSignal(), 0);
  EXPECT_TRUE(takeResize());
  EXPECT_FALSE(takeResize());
}

TEST_F(PollWaiterTest, FirstTerminationSignalWins) {
  PollWaiter waiter(clock_, -1, port_);
  raise(SIGINT);
  waiter.wait(clock_.now());
  raise(SIGTERM);
  waiter.wait(clock_.now());
  EXPECT_EQ(takeTerminationSignal(), SIGINT);
}

TEST_F(PollWaiterTest, ReturnsAtTheDeadline) {
  PollWaiter waiter(clock_, -1, port_);
  const Millis deadline = clock_.now() + 30;
  waiter.wait(deadline);
  EXPECT_GE(clock_.now(), deadline);
  waiter.wait(deadline - 1000);  // a past deadline does not block
}

TEST_F(PollWaiterTest, ReturnsOnTerminalOrPortInput) {
  auto [master, slave] = openTerminal();
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  fds_.insert(fds_.end(), {master, pipeFds[0], pipeFds[1]});
  port_.fd = pipeFds[0];
  PollWaiter waiter(clock_, slave, port_);

  ASSERT_EQ(::write(master, "x", 1), 1);
  Millis deadline = clock_.now() + 10000;
  waiter.wait(deadline);
  EXPECT_LT(clock_.now(), deadline);
  char c;
  ASSERT_EQ(::read(slave, &c, 1), 1);  // the waiter read nothing itself

  ASSERT_EQ(::write(pipeFds[1], "y", 1), 1);
  deadline = clock_.now() + 10000;
  waiter.wait(deadline);
  EXPECT_LT(clock_.now(), deadline);
  EXPECT_EQ(takeTerminationSignal(), 0);
}

TEST_F(PollWaiterTest, TerminalHangUpIsSighupAndNotPolledAgain) {
  auto [master, slave] = openTerminal();
  PollWaiter waiter(clock_, slave, port_);
  ::close(master);
  waiter.wait(clock_.now() + 10000);
  EXPECT_EQ(takeTerminationSignal(), SIGHUP);
  // The dead terminal would report a hang-up for ever; the waiter now sleeps to the deadline.
  const Millis deadline = clock_.now() + 30;
  waiter.wait(deadline);
  EXPECT_GE(clock_.now(), deadline);
}

}  // namespace
}  // namespace pelta
