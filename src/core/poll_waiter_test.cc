#include "core/poll_waiter.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include "core/signals.h"
#include "core/system_clock.h"

namespace pelta {
namespace {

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

  /// One wait on `fds` (read only), returning what each was ready for.
  std::vector<unsigned> waitOn(PollWaiter& waiter, std::vector<int> fds, Millis deadline) {
    std::vector<PollEntry> entries;
    for (int fd : fds) entries.push_back({fd, kReadable});
    waiter.wait(entries, deadline);
    std::vector<unsigned> ready;
    for (const PollEntry& e : entries) ready.push_back(e.ready);
    return ready;
  }

  SystemClock clock_;
  std::vector<int> fds_;

 private:
  sigset_t savedMask_;
  struct sigaction saved_[std::size(kSignals)];
};

TEST_F(PollWaiterTest, SignalsArriveOnlyInsideTheWait) {
  PollWaiter waiter(clock_);
  raise(SIGTERM);
  raise(SIGWINCH);
  EXPECT_EQ(takeTerminationSignal(), 0) << "blocked outside the wait";
  EXPECT_FALSE(takeResize());
  waitOn(waiter, {}, clock_.now() + 10000);  // the pending signals end the wait at once
  EXPECT_EQ(takeTerminationSignal(), SIGTERM);
  EXPECT_EQ(takeTerminationSignal(), 0);
  EXPECT_TRUE(takeResize());
  EXPECT_FALSE(takeResize());
}

TEST_F(PollWaiterTest, FirstTerminationSignalWins) {
  PollWaiter waiter(clock_);
  raise(SIGINT);
  waitOn(waiter, {}, clock_.now());
  raise(SIGTERM);
  waitOn(waiter, {}, clock_.now());
  EXPECT_EQ(takeTerminationSignal(), SIGINT);
}

TEST_F(PollWaiterTest, ReturnsAtTheDeadline) {
  PollWaiter waiter(clock_);
  const Millis deadline = clock_.now() + 30;
  waitOn(waiter, {}, deadline);
  EXPECT_GE(clock_.now(), deadline);
}

TEST_F(PollWaiterTest, APastDeadlineDoesNotBlock) {
  // A resize signal two seconds on ends any wait that blocks; a wait that returns by itself is
  // over before it comes (the timer is deleted unfired, and nothing is recorded).
  timer_t timer;
  sigevent event{};
  event.sigev_notify = SIGEV_SIGNAL;
  event.sigev_signo = SIGWINCH;
  ASSERT_EQ(timer_create(CLOCK_MONOTONIC, &event, &timer), 0);
  itimerspec in2s{};
  in2s.it_value.tv_sec = 2;
  ASSERT_EQ(timer_settime(timer, 0, &in2s, nullptr), 0);
  PollWaiter waiter(clock_);
  waitOn(waiter, {}, clock_.now() - 1000);
  timer_delete(timer);
  EXPECT_FALSE(takeResize()) << "the wait blocked until the signal ended it";
}

TEST_F(PollWaiterTest, ReturnsWithWhatIsReadyAndReadsNothing) {
  auto [master, slave] = openTerminal();
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  fds_.insert(fds_.end(), {master, pipeFds[0], pipeFds[1]});
  PollWaiter waiter(clock_);

  ASSERT_EQ(::write(master, "x", 1), 1);
  Millis deadline = clock_.now() + 10000;
  EXPECT_EQ(waitOn(waiter, {slave, pipeFds[0]}, deadline), (std::vector<unsigned>{kReadable, 0}));
  EXPECT_LT(clock_.now(), deadline);
  char c;
  ASSERT_EQ(::read(slave, &c, 1), 1);  // the waiter read nothing itself

  ASSERT_EQ(::write(pipeFds[1], "y", 1), 1);
  deadline = clock_.now() + 10000;
  EXPECT_EQ(waitOn(waiter, {slave, pipeFds[0]}, deadline), (std::vector<unsigned>{0, kReadable}));
  EXPECT_LT(clock_.now(), deadline);
  EXPECT_EQ(takeTerminationSignal(), 0);

  // Writable is reported only when asked for.
  std::vector<PollEntry> out{{pipeFds[1], kWritable}};
  waiter.wait(out, clock_.now() + 10000);
  EXPECT_EQ(out[0].ready, unsigned(kWritable));
}

TEST_F(PollWaiterTest, AHangUpIsReportedAsSuch) {
  auto [master, slave] = openTerminal();
  PollWaiter waiter(clock_);
  ::close(master);
  EXPECT_TRUE(waitOn(waiter, {slave}, clock_.now() + 10000)[0] & kHangUp);
}

}  // namespace
}  // namespace pelta
