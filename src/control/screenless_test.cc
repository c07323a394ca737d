// The program without its screen, on the fake platform: nobody answers its modes, and its events
// go to the log, one line each.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "control/program.h"
#include "radiosim/radio_model.h"
#include "support/fakes.h"
#include "support/text_pattern.h"

namespace pelta::testing {
namespace {

struct RecordedLog : EventLog {
  void line(std::string_view text) override { lines.emplace_back(text); }
  std::vector<std::string> lines;
};

/// A console that renders nothing and sends no key, as without a terminal.
struct Screenless {
  Screenless() {
    port.radio = [this](const std::string& w) {
      written.push_back(w.substr(0, w.find('\r')));
      const std::string answer = radio.feed(w);
      return off ? std::string() : answer;
    };
  }
  /// Runs the program, or its loop once it has started, up to `t` on the virtual clock.
  void runTo(Millis t) {
    waiter.stopAt = t;
    try {
      if (!begun) {
        begun = true;
        program.runScreenless();
      } else {
        program.loop();
      }
    } catch (const Idle&) {
    }
  }

  VirtualClock clock;
  FakeConsole console{clock};
  FakeSerial port{clock};
  FakeWaiter waiter{clock, console, port};
  RecordedLog log;
  radiosim::RadioModel radio;
  std::vector<std::string> written;
  bool off = false, begun = false;
  Program program{
      Platform{.clock = clock,
               .waiter = waiter,
               .console = console,
               .port = port,
               .readFile = [](const std::string&) { return std::string("COM=/dev/fake\r\n"); },
               .probePeriod = LivenessProbe::kIdlePeriod,
               .log = &log,
               .options = {}}};
};

TEST(ScreenlessProgram, ARadioAwayForLongIsServedOnWithoutAnOperatorAndLoggedOnceEachWay) {
  Screenless s;
  s.runTo(1000);
  ASSERT_TRUE(s.program.started());
  // The project's version, as CMake's project() gives it: three numbers.
  ASSERT_EQ(s.log.lines.size(), 3u);
  EXPECT_TRUE(testing::matchesPattern(s.log.lines[0], "started (pelta #.#.#)")) << s.log.lines[0];
  EXPECT_EQ(s.log.lines[1], "radio on /dev/fake at 4800 baud");
  EXPECT_EQ(s.log.lines[2], "radio identified: TS-440S");
  // Away for two minutes, with a client's write waiting: its time-outs' reports are
  // acknowledged at once and the exit offered after six ticks is declined.
  s.off = true;
  s.program.owner().submit({.query = cat::thenStatus(cat::setFrequency(Vfo::kA, 7'040'000))});
  s.runTo(121000);
  // Nothing waits for an operator: no report, no question on the screen drawn unseen.
  ASSERT_NE(s.console.shown(), nullptr);
  EXPECT_EQ(s.console.shown()->textAt(25, 1, 31), " F1 = Help           ESC = Quit");
  EXPECT_NE(s.console.shown()->textAt(20, 25, 28), "PRESS ESCAPE TO EXIT PROGRAM");
  EXPECT_EQ(s.log.lines.back(), "radio not answering");
  EXPECT_GE(std::count(s.written.begin(), s.written.end(), "FA00007040000;IF;"), 6)
      << "the write is sent again after each time-out, as after an operator's ESC";
  s.off = false;
  s.runTo(140000);
  EXPECT_EQ(s.log.lines.back(), "radio back");
  EXPECT_EQ(std::count(s.log.lines.begin(), s.log.lines.end(), "radio not answering"), 1);
  EXPECT_EQ(s.radio.state().vfoA.hz, 7040000);
}

}  // namespace
}  // namespace pelta::testing
