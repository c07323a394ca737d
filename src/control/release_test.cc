// `pelta --release` on the fake platform against the simulated radio: what it sends for a radio
// receiving, transmitting, silent, or held keyed by its own PTT, and that it is done in time.
#include "control/release.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/errors.h"
#include "radiosim/radio_model.h"
#include "support/fakes.h"

namespace pelta::testing {
namespace {

TEST(Release, TheReceiveCommandGoesOnlyToARadioThatMayTransmit) {
  struct Case {
    const char* name;
    bool transmitting;  ///< the radio at the start
    bool silent;        ///< it obeys but answers nothing
    bool pttHeld;       ///< a microphone keys it, whatever it is sent
    bool lateReport;    ///< a report from before the receive command comes ahead of its answer
    Released outcome;
    std::vector<std::string> sent;
    bool txAfter;
  };
  const std::vector<std::string> asked = {"IF;"}, released = {"IF;", "RX;IF;"};
  const Case cases[] = {
      {"receiving: asked, nothing more", false, false, false, false, Released::kWasReceiving, asked,
       false},
      {"transmitting: back to receive", true, false, false, false, Released::kBackToReceive,
       released, false},
      {"a late report still says it transmits: the next one confirms", true, false, false, true,
       Released::kBackToReceive, released, false},
      {"silent and transmitting: the receive command unasked", true, true, false, false,
       Released::kSentUnconfirmed, released, false},
      {"silent and receiving: the same, harmless", false, true, false, false,
       Released::kSentUnconfirmed, released, false},
      {"held keyed by its own PTT: not confirmed", true, false, true, false,
       Released::kSentUnconfirmed, released, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VirtualClock clock;
    FakeConsole console(clock);
    FakeSerial port(clock);
    FakeWaiter waiter(clock, console, port);
    EventPump pump(clock, waiter);
    radiosim::RadioModel radio;
    radio.state().tx = c.transmitting;
    std::vector<std::string> sent;
    port.latency = 30;
    port.radio = [&](const std::string& w) {
      sent.push_back(w.substr(0, w.find('\r')));
      std::string command = w;
      if (c.pttHeld && command.starts_with("RX;")) command.erase(0, 3);
      const std::string before =
          c.lateReport && command.starts_with("RX;") ? radio.statusReport() : "";
      const std::string answer = before + radio.feed(command);
      return c.silent ? std::string() : answer;
    };
    EXPECT_EQ(releaseRadio(pump, port, "/dev/fake"), c.outcome);
    EXPECT_EQ(sent, c.sent);
    EXPECT_EQ(radio.state().tx, c.txAfter);
    EXPECT_LE(clock.now(), kReleaseBudget);
    EXPECT_FALSE(port.isOpen());
  }
}

TEST(Release, APortThatCannotBeOpenedIsAnError) {
  VirtualClock clock;
  FakeConsole console(clock);
  FakeSerial port(clock);
  FakeWaiter waiter(clock, console, port);
  EventPump pump(clock, waiter);
  port.failOpen = true;
  EXPECT_THROW(releaseRadio(pump, port, "/dev/fake"), FatalError);
}

}  // namespace
}  // namespace pelta::testing
