/*
 * Checks the pump's timers in virtual time: each test adds timers whose handlers append to a
 * string, runs the pump until nothing is due, then compares that string with the expected order.
 */
#include "core/event_pump.h"

#include <gtest/gtest.h>

#include <string>

#include "support/fakes.h"

namespace pelta {
namespace {

/// A pump on the virtual clock, run until nothing more is due.
struct Rig {
  void runOut() {
    testing::runUntilIdle([&] {
      // The loop has no exit of its own; runUntilIdle has to break out of it.
      for (;;) pump.wait();
    });
  }
  // Declared first because the members below are built with a reference to it.
  testing::VirtualClock clock;
  testing::FakeConsole console{clock};
  testing::FakeSerial port{clock};
  testing::FakeWaiter waiter{clock, console, port};
  EventPump pump{clock, waiter};
};

TEST(EventPump, TimersDueTogetherRunInTheOrderTheyWereMadeWhateverWasCancelled) {
  Rig r;
  std::string ran;
  auto add = [&](char name, Millis at) {
    return r.pump.addTimer(at, [&ran, name] { ran += name; });
  };
  const int a = add('a', 10);
  add('b', 10);
  const int c = add('c', 10);
  add('d', 10);
  add('e', 10);
  add('x', 5);
  r.pump.cancelTimer(a);
  r.pump.cancelTimer(c);
  r.pump.cancelTimer(c);  // again: nothing
  r.pump.cancelTimer(0);  // no timer's id
  add('f', 10);
  r.runOut();
  EXPECT_EQ(ran, "xbdef");
}

TEST(EventPump, AHandlerMayCancelATimerDueWithItOrAddOneAndAPeriodicTimerRunsAgain) {
  Rig r;
  std::string ran;
  int second = 0;
  int periodic = 0;
  r.pump.addTimer(10, [&] {
    // At 10 this cancels b and adds c, already due, which still runs before the periodic timer's
    // 12.
    ran += 'a';
    r.pump.cancelTimer(second);  // due now as well: it does not run
    r.pump.addTimer(10, [&] { ran += 'c'; });
  });
  second = r.pump.addTimer(10, [&] { ran += 'b'; });
  periodic = r.pump.addTimerEvent(4, [&]() -> std::optional<Millis> {
    ran += std::to_string(r.clock.now());
    if (r.clock.now() >= 12) return std::nullopt;
    // Counted from the due time: 4, 8, then 12, where it ends.
    return 4;
  });
  r.runOut();
  EXPECT_EQ(ran, "48ac12");
  EXPECT_FALSE(r.pump.timerPending(periodic));
}

}  // namespace
}  // namespace pelta
