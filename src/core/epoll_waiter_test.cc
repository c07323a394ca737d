#include "core/epoll_waiter.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include "core/event_pump.h"
#include "core/signals.h"
#include "core/system_clock.h"

namespace pelta {
namespace {

// What the real waiter must do (a typed suite, for any other real waiter to come). Installs the
// handlers for one test and puts the process's signal state back afterwards.
template <class W>
class RealWaiterTest : public ::testing::Test {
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

  /// A pipe: {read end, write end}, closed after the test.
  std::pair<int, int> openPipe() {
    int p[2];
    EXPECT_EQ(pipe(p), 0);
    fds_.insert(fds_.end(), {p[0], p[1]});
    return {p[0], p[1]};
  }

  /// One wait on `fds` (read only), returning what each was ready for.
  std::vector<unsigned> waitOn(Waiter& waiter, std::vector<int> fds, Millis deadline) {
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

using Waiters = ::testing::Types<EpollWaiter>;
TYPED_TEST_SUITE(RealWaiterTest, Waiters);

TYPED_TEST(RealWaiterTest, SignalsArriveOnlyInsideTheWait) {
  TypeParam waiter(this->clock_);
  raise(SIGTERM);
  raise(SIGWINCH);
  EXPECT_EQ(takeTerminationSignal(), 0) << "blocked outside the wait";
  EXPECT_FALSE(takeResize());
  this->waitOn(waiter, {}, this->clock_.now() + 10000);  // the pending signals end the wait at once
  EXPECT_EQ(takeTerminationSignal(), SIGTERM);
  EXPECT_EQ(takeTerminationSignal(), 0);
  EXPECT_TRUE(takeResize());
  EXPECT_FALSE(takeResize());
}

TYPED_TEST(RealWaiterTest, FirstTerminationSignalWins) {
  TypeParam waiter(this->clock_);
  raise(SIGINT);
  this->waitOn(waiter, {}, this->clock_.now());
  raise(SIGTERM);
  this->waitOn(waiter, {}, this->clock_.now());
  EXPECT_EQ(takeTerminationSignal(), SIGINT);
}

TYPED_TEST(RealWaiterTest, ReturnsAtTheDeadline) {
  TypeParam waiter(this->clock_);
  const Millis deadline = this->clock_.now() + 30;
  this->waitOn(waiter, {}, deadline);
  EXPECT_GE(this->clock_.now(), deadline);
}

TYPED_TEST(RealWaiterTest, APastDeadlineDoesNotBlock) {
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
  TypeParam waiter(this->clock_);
  this->waitOn(waiter, {}, this->clock_.now() - 1000);
  timer_delete(timer);
  EXPECT_FALSE(takeResize()) << "the wait blocked until the signal ended it";
}

TYPED_TEST(RealWaiterTest, ReturnsWithWhatIsReadyAndReadsNothing) {
  auto [master, slave] = this->openTerminal();
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  this->fds_.insert(this->fds_.end(), {master, pipeFds[0], pipeFds[1]});
  TypeParam waiter(this->clock_);

  ASSERT_EQ(::write(master, "x", 1), 1);
  Millis deadline = this->clock_.now() + 10000;
  EXPECT_EQ(this->waitOn(waiter, {slave, pipeFds[0]}, deadline),
            (std::vector<unsigned>{kReadable, 0}));
  EXPECT_LT(this->clock_.now(), deadline);
  char c;
  ASSERT_EQ(::read(slave, &c, 1), 1);  // the waiter read nothing itself

  ASSERT_EQ(::write(pipeFds[1], "y", 1), 1);
  deadline = this->clock_.now() + 10000;
  EXPECT_EQ(this->waitOn(waiter, {slave, pipeFds[0]}, deadline),
            (std::vector<unsigned>{0, kReadable}));
  EXPECT_LT(this->clock_.now(), deadline);
  EXPECT_EQ(takeTerminationSignal(), 0);

  // Writable is reported only when asked for.
  std::vector<PollEntry> out{{pipeFds[1], kWritable}};
  waiter.wait(out, this->clock_.now() + 10000);
  EXPECT_EQ(out[0].ready, unsigned(kWritable));
}

TYPED_TEST(RealWaiterTest, AHangUpIsReportedAsSuch) {
  auto [master, slave] = this->openTerminal();
  TypeParam waiter(this->clock_);
  ::close(master);
  EXPECT_TRUE(this->waitOn(waiter, {slave}, this->clock_.now() + 10000)[0] & kHangUp);
}

TYPED_TEST(RealWaiterTest, AWatchChangedBetweenWaitsIsWaitedOnAsChanged) {
  auto [readEnd, writeEnd] = this->openPipe();
  auto [otherRead, otherWrite] = this->openPipe();
  TypeParam waiter(this->clock_);
  ASSERT_EQ(::write(writeEnd, "x", 1), 1);

  // The write end is never readable; asked for writable it is ready at once.
  std::vector<PollEntry> set{{readEnd, kReadable}, {writeEnd, kReadable}};
  waiter.wait(set, this->clock_.now() + 10000);
  EXPECT_EQ(set[0].ready, unsigned(kReadable));
  EXPECT_EQ(set[1].ready, 0u);
  set[1].events = kWritable;
  waiter.wait(set, this->clock_.now() + 10000);
  EXPECT_EQ(set[1].ready, unsigned(kWritable));

  // A descriptor no longer asked for neither ends the wait nor is reported, though it is ready.
  EXPECT_EQ(this->waitOn(waiter, {otherRead, readEnd}, this->clock_.now() + 10000),
            (std::vector<unsigned>{0, kReadable}));
  ASSERT_EQ(::write(otherWrite, "y", 1), 1);
  const Millis deadline = this->clock_.now() + 30;
  EXPECT_EQ(this->waitOn(waiter, {writeEnd}, deadline), std::vector<unsigned>{0});
  EXPECT_GE(this->clock_.now(), deadline);
  // Asked for again, it is.
  EXPECT_EQ(this->waitOn(waiter, {otherRead, readEnd}, this->clock_.now() + 10000),
            (std::vector<unsigned>{kReadable, kReadable}));
}

TYPED_TEST(RealWaiterTest, DescriptorsThatCannotBeWaitedOnAreReportedAsPollDoes) {
  auto [readEnd, writeEnd] = this->openPipe();
  TypeParam waiter(this->clock_);
  char name[] = "/tmp/pelta-waiter-XXXXXX";
  const int file = mkstemp(name);
  ASSERT_GE(file, 0);
  ::unlink(name);
  this->fds_.push_back(file);
  const int closed = ::dup(readEnd);  // a number nothing holds
  ::close(closed);
  // Not open: hung up. A regular file: always ready. Neither makes the wait block.
  const Millis deadline = this->clock_.now() + 10000;
  EXPECT_EQ(this->waitOn(waiter, {closed, readEnd}, deadline), (std::vector<unsigned>{kHangUp, 0}));
  EXPECT_EQ(this->waitOn(waiter, {file, readEnd}, deadline), (std::vector<unsigned>{kReadable, 0}));
  EXPECT_LT(this->clock_.now(), deadline);
}

TYPED_TEST(RealWaiterTest, ADescriptorClosedAndReusedIsWaitedOnAnew) {
  // Through the pump, which tells the waiter when a watch ends: the number the port had is
  // given to the port opened again, and its bytes are served.
  auto [oldRead, oldWrite] = this->openPipe();
  TypeParam waiter(this->clock_);
  EventPump pump(this->clock_, waiter);
  std::vector<unsigned> served;
  pump.watch(oldRead, kReadable, [&](unsigned ready) { served.push_back(ready); });
  pump.wait(this->clock_.now());
  EXPECT_TRUE(served.empty());

  pump.unwatch(oldRead);
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  ASSERT_EQ(::dup2(p[0], oldRead), oldRead);  // the new read end under the old number
  ::close(p[0]);
  this->fds_.push_back(p[1]);
  ASSERT_EQ(::write(p[1], "x", 1), 1);
  pump.watch(oldRead, kReadable, [&](unsigned ready) { served.push_back(ready); });
  pump.wait(this->clock_.now() + 10000);
  EXPECT_EQ(served, std::vector<unsigned>{kReadable});
}

TYPED_TEST(RealWaiterTest, ANumberReusedUnseenIsWaitedOnWhenItsEventsChange) {
  // Closed and opened again between two waits without the waiter being told, and now asked
  // for writing: the new descriptor is waited on.
  auto [number, oldWrite] = this->openPipe();
  TypeParam waiter(this->clock_);
  EXPECT_EQ(this->waitOn(waiter, {number}, this->clock_.now()), std::vector<unsigned>{0});
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  this->fds_.push_back(p[0]);
  ASSERT_EQ(::dup2(p[1], number), number);  // a pipe's write end under the read end's number
  ::close(p[1]);
  std::vector<PollEntry> out{{number, kWritable}};
  waiter.wait(out, this->clock_.now() + 10000);
  EXPECT_EQ(out[0].ready, unsigned(kWritable));
}

}  // namespace
}  // namespace pelta
