#include "core/deadline_timer.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/fakes.h"

namespace pelta {
namespace {

using testing::FakeConsole;
using testing::FakeSerial;
using testing::FakeWaiter;
using testing::VirtualClock;

/// A pump on the virtual clock, run until nothing more is due.
struct Rig {
  void runOut() {
    testing::runUntilIdle([&] {
      for (;;) pump.wait();
    });
  }
  VirtualClock clock;
  FakeConsole console{clock};
  FakeSerial port{clock};
  FakeWaiter waiter{clock, console, port};
  EventPump pump{clock, waiter};
};

TEST(DeadlineTimer, FallsDueOnceAtTheDeadlineSetLast) {
  struct Case {
    const char* name;
    std::vector<std::optional<Millis>> deadlines;  ///< set in turn, at time 0
    std::vector<Millis> due;                       ///< when it fell due
  } cases[] = {
      {"one deadline", {25}, {25}},
      {"the same deadline twice: one timer", {25, 25}, {25}},
      {"moved later", {25, 40}, {40}},
      {"moved earlier", {40, 25}, {25}},
      {"cleared", {25, std::nullopt}, {}},
      {"cleared, then set again", {25, std::nullopt, 30}, {30}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig r;
    std::vector<Millis> due;
    DeadlineTimer timer(r.pump, [&] { due.push_back(r.clock.now()); });
    for (const auto& d : c.deadlines) timer.set(d);
    r.runOut();
    EXPECT_EQ(due, c.due);
  }
}

TEST(DeadlineTimer, MaySetItsNextDeadlineWhenItFallsDue) {
  // As a decoder does whose lone ESC was decided with more input pending behind it.
  Rig r;
  std::vector<Millis> due;
  std::function<void()> next;
  DeadlineTimer timer(r.pump, [&] { next(); });
  next = [&] {
    due.push_back(r.clock.now());
    if (due.size() < 3) timer.set(r.clock.now() + 25);
  };
  timer.set(25);
  r.runOut();
  EXPECT_EQ(due, (std::vector<Millis>{25, 50, 75}));
}

}  // namespace
}  // namespace pelta
