// The transmitter's guard in the whole program, on the fake platform against the simulated radio:
// leaving while the radio transmits, and the transmit limit.
#include "control/transmit_guard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "cat/commands.h"
#include "radiosim/radio_model.h"
#include "support/rig.h"

namespace pelta::testing {
namespace {

const std::string kEscKey(1, 27);
const std::string kF9 = std::string(1, '\0') + char(67), kF10 = std::string(1, '\0') + char(68);
using Commands = std::vector<std::string>;

class TransmitGuardTest : public ::testing::Test {
 protected:
  /// A fresh program and radio, started with `extra` in the parameter file; then idle (or, for
  /// a radio transmitting from the start, whose limit is always due, two seconds on).
  void start(const std::string& extra = "", bool keyedAtStart = false) {
    rig = std::make_unique<Rig>();
    radio = radiosim::RadioModel();
    radio.state().tx = keyedAtStart;
    if (keyedAtStart) rig->waiter.stopAt = 2000;
    silent = false;
    pttHeld = false;
    rig->port.radio = [this](const std::string& w) {
      written.push_back(w.substr(0, w.find('\r')));
      // A silent radio still obeys; it only answers nothing. A held PTT outlasts "RX;".
      std::string command = w;
      if (pttHeld && command.starts_with("RX;")) command.erase(0, 3);
      const std::string answer = radio.feed(command);
      return silent ? std::string() : answer;
    };
    rig->parameterFile += extra;
    rig->runUntilIdle();
    written.clear();
  }
  /// Runs the loop until it rests, or until `t` on the virtual clock.
  void run(std::optional<Millis> t = std::nullopt) {
    rig->waiter.stopAt = t;
    rig->runStep([&] { rig->program.loop(); });
  }
  /// Types a key and runs the loop half a second (a transmitting radio's limit is always due,
  /// so the loop never rests).
  void press(const std::string& key) {
    rig->console.type(key);
    run(now() + 500);
  }
  /// Runs the loop to its end; the exit status, or -1 when it rested instead.
  int runToEnd() {
    rig->waiter.stopAt.reset();
    try {
      rig->program.loop();
    } catch (const ProgramExit& e) {
      return e.exitCode;
    } catch (const Idle&) {
    }
    return -1;
  }
  std::string message(int len) const { return rig->text(15, 2, len); }
  Millis now() { return rig->clock.now(); }

  std::unique_ptr<Rig> rig;
  radiosim::RadioModel radio;
  Commands written;
  bool silent = false;
  bool pttHeld = false;  ///< a microphone or foot switch keys the radio, whatever it is sent
};

TEST_F(TransmitGuardTest, LeavingPutsATransmittingRadioBackToReceiveBeforeThePortCloses) {
  struct Case {
    const char* name;
    bool keyed;     ///< F10 first
    bool silent;    ///< the radio falls silent after F10
    Commands sent;  ///< what the end writes
  };
  const Case cases[] = {
      {"transmitting", true, false, {"RX;IF;"}},
      {"receiving: nothing is sent, as always", false, false, {}},
      {"transmitting, the radio silent: RX; all the same", true, true, {"RX;IF;"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    start();
    if (c.keyed) press(kF10);
    ASSERT_EQ(radio.state().tx, c.keyed);
    silent = c.silent;
    written.clear();
    rig->console.type(kEscKey);
    rig->console.type(kEscKey);
    const Millis asked = now();
    EXPECT_EQ(runToEnd(), 0);
    EXPECT_EQ(written, c.sent);
    EXPECT_FALSE(radio.state().tx);
    // A silent radio holds the end a second at most.
    EXPECT_LE(now() - asked, Program::kFarewellBudget);
    EXPECT_FALSE(rig->port.isOpen());
    EXPECT_EQ(rig->text(1, 1, 35), "Normal Termination - 73 de TALVO SK");
  }
}

TEST_F(TransmitGuardTest, ASignalWhileTheTransmitCommandAwaitsItsReportStillEndsInReceive) {
  start();
  rig->port.latency = 50;  // the report of TX;IF; is still on its way when the signal comes
  rig->console.type(kF10);
  rig->waiter.at(now() + 10, [this] {
    rig->program.leave([] { throw ProgramExit{128 + 15, false}; });
  });
  EXPECT_EQ(runToEnd(), 128 + 15);
  EXPECT_EQ(written, (Commands{"TX;IF;", "RX;IF;"}));
  EXPECT_FALSE(radio.state().tx);
}

TEST_F(TransmitGuardTest, AFatalErrorWhileTransmittingSendsReceiveBeforeItEndsTheProgram) {
  start();
  press(kF10);
  written.clear();
  rig->waiter.at(now() + 100, [] { throw FatalError("the radio's port broke"); });
  try {
    rig->program.loop();
    FAIL() << "the program did not end";
  } catch (const FatalError& e) {
    EXPECT_STREQ(e.what(), "the radio's port broke");
  }
  EXPECT_EQ(written, Commands{"RX;IF;"});
  EXPECT_FALSE(radio.state().tx);
}

TEST_F(TransmitGuardTest, TheSixthTicksExitWhileTransmittingSendsReceive) {
  start();
  press(kF10);
  // Silent from now: a key's command times out, and after six ticks the exit is offered.
  silent = true;
  rig->console.type("a");
  run(now() + 60500);
  ASSERT_EQ(rig->text(20, 25, 28), "PRESS ESCAPE TO EXIT PROGRAM");
  written.clear();
  rig->console.type(kEscKey);
  const Millis asked = now();
  EXPECT_EQ(runToEnd(), 0);
  EXPECT_EQ(written, Commands{"RX;IF;"});
  EXPECT_FALSE(radio.state().tx);
  EXPECT_LE(now() - asked, Program::kFarewellBudget);
}

TEST_F(TransmitGuardTest, ATransmissionPastTheLimitIsEndedWithACountdownBefore) {
  start("TXLIMIT=35\r\n");
  press(kF10);
  const Millis keyed = now();
  run(keyed + 4900);
  EXPECT_EQ(message(20), std::string(20, ' ')) << "the countdown is the last 30 s";
  run(keyed + 5100);
  EXPECT_EQ(message(22), "Transmit limit in 30 s");
  EXPECT_EQ(rig->fg(15, 2), 4);  // colorD
  run(keyed + 21500);
  EXPECT_EQ(message(22), "Transmit limit in 14 s");
  written.clear();
  run(keyed + 36000);
  EXPECT_EQ(written.front(), "RX;IF;");
  EXPECT_FALSE(radio.state().tx);
  EXPECT_FALSE(rig->program.owner().current().transmitting);
  EXPECT_EQ(message(39), "Transmit limit reached: back to receive");
  EXPECT_EQ(rig->fg(15, 2), 4);
  // The next transmission has the whole limit again, and is ended at it too.
  press(kF10);
  const Millis again = now();
  written.clear();
  run(again + 34500);
  EXPECT_TRUE(radio.state().tx);
  EXPECT_EQ(std::count(written.begin(), written.end(), "RX;IF;"), 0);
  EXPECT_EQ(message(22), "Transmit limit in 1 s ");
  run(again + 36000);
  EXPECT_EQ(std::count(written.begin(), written.end(), "RX;IF;"), 1);
  EXPECT_FALSE(radio.state().tx);
  EXPECT_EQ(message(39), "Transmit limit reached: back to receive");
}

TEST_F(TransmitGuardTest, PastTheLimitReceiveIsSentAgainUntilTheRadioReceives) {
  struct Case {
    const char* name;
    bool rejected;  ///< the radio answers "RX;" with "?;"
    bool held;      ///< the radio's own PTT holds it in transmit
    bool mute;      ///< the radio answers nothing
  };
  const Case cases[] = {
      {"the radio rejects the receive command", true, false, false},
      {"a held PTT keeps it transmitting", false, true, false},
      {"a held PTT, and the radio answers nothing", false, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    start("TXLIMIT=5\r\n");
    // Keyed at the radio itself: the guard has only the status reports to go by.
    rig->port.deliver(radio.frontPanel(radiosim::Panel::kToggleTx));
    pttHeld = c.held;
    if (c.rejected) radio.rejectCommands("RX");
    run(now() + 500);
    const Millis keyed = now();
    silent = c.mute;
    run(keyed + 7800);
    EXPECT_TRUE(radio.state().tx);
    const auto sent = std::count(written.begin(), written.end(), "RX;IF;");
    EXPECT_GE(sent, 2) << "sent again while the radio transmits";
    EXPECT_LE(sent, 4) << "once a second";
    EXPECT_NE(message(39), "Transmit limit reached: back to receive");
    // The operator lets go, or the radio takes the command at last: the next one ends it.
    pttHeld = false;
    silent = false;
    radio.rejectCommands("");
    run(keyed + 9500);
    EXPECT_FALSE(radio.state().tx);
    EXPECT_EQ(message(39), "Transmit limit reached: back to receive");
    written.clear();
    run(keyed + 12000);
    EXPECT_EQ(written, Commands{}) << "nothing more once it receives";
  }
}

TEST_F(TransmitGuardTest, ATransmissionEndedBeforeTheLimitClearsItsCountdown) {
  start("TXLIMIT=10\r\n");
  press(kF10);
  const Millis keyed = now();
  run(keyed + 3000);
  EXPECT_EQ(message(22), "Transmit limit in 7 s ");
  press(kF9);
  run(keyed + 12000);
  EXPECT_EQ(message(22), std::string(22, ' '));
  EXPECT_EQ(std::count(written.begin(), written.end(), "RX;IF;"), 1) << "only F9's";
}

const std::string kSinceBefore = "Transmitting since before pelta started: receive in ";

TEST_F(TransmitGuardTest, ATransmissionFromBeforeTheStartHasTheLimitsLastThirtySeconds) {
  struct Case {
    const char* name;
    bool takenOver;  ///< F10 ten seconds in
  };
  for (const Case& c : {Case{"ended at the end of them", false}, Case{"F10 takes it over", true}}) {
    SCOPED_TRACE(c.name);
    start("TXLIMIT=600\r\n", true);
    EXPECT_TRUE(rig->program.started());
    const std::size_t n = kSinceBefore.size();
    EXPECT_EQ(message(n + 4), kSinceBefore + "29 s");
    EXPECT_EQ(rig->fg(15, 2), 4);  // colorD
    if (c.takenOver) {
      run(10000);
      press(kF10);
      EXPECT_EQ(message(n + 4), std::string(n + 4, ' '));
      run(45000);
      EXPECT_TRUE(radio.state().tx) << "its own now, with the whole limit";
      EXPECT_EQ(std::count(written.begin(), written.end(), "RX;IF;"), 0);
      continue;
    }
    run(29500);
    EXPECT_TRUE(radio.state().tx);
    EXPECT_EQ(message(n + 4), kSinceBefore + "1 s ");
    run(31000);
    EXPECT_FALSE(radio.state().tx);
    EXPECT_EQ(std::count(written.begin(), written.end(), "RX;IF;"), 1);
    EXPECT_EQ(message(39), "Transmit limit reached: back to receive");
  }
}

TEST_F(TransmitGuardTest, AfterAnOutageTheFirstReportSaysWhoseTheTransmissionIs) {
  struct Case {
    const char* name;
    bool keyed;           ///< F10 before the outage
    bool keyerGone;       ///< the keyer vanished during it
    bool keyedMeanwhile;  ///< the radio's own PTT keyed it during it
    bool receiveFirst;    ///< RX;IF; right after the question that finds it back
    bool countdown;       ///< the last 30 s of a transmission nobody keyed
  };
  const Case cases[] = {
      {"the operator still holds it", true, false, false, false, false},
      {"its keyer vanished meanwhile: receive at once", true, true, false, true, false},
      {"keyed at the radio meanwhile: the last 30 s", false, false, true, false, true},
      {"back receiving: nothing", false, false, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    start("TXLIMIT=600\r\n");
    if (c.keyed) press(kF10);
    const int beeps = rig->console.beeps;
    rig->port.failReopen = true;
    rig->port.hangUp = true;
    run(now() + 100);
    EXPECT_TRUE(rig->program.owner().portLost());
    EXPECT_EQ(message(44), "Radio port lost: waiting for it on /dev/fake");
    if (c.keyerGone) rig->program.owner().keyerGone();
    if (c.keyedMeanwhile) radio.state().tx = true;
    run(now() + 3000);  // opened again in vain, silently
    EXPECT_EQ(rig->console.beeps, beeps + 1) << "one beep, for the hang-up";
    written.clear();
    rig->port.failReopen = false;
    run(now() + Link::kReopenPeriodMs + 200);
    EXPECT_FALSE(rig->program.owner().portLost());
    ASSERT_FALSE(written.empty());
    EXPECT_EQ(written.front(), "AI1;") << "asked as soon as the port opens";
    const bool receiveNext = written.size() > 1 && written[1] == "RX;IF;";
    EXPECT_EQ(receiveNext, c.receiveFirst) << ::testing::PrintToString(written);
    EXPECT_EQ(radio.state().tx, (c.keyed && !c.keyerGone) || c.keyedMeanwhile);
    EXPECT_EQ(message(kSinceBefore.size()) == kSinceBefore, c.countdown) << message(60);
    if (!c.countdown) {
      EXPECT_NE(message(44), "Radio port lost: waiting for it on /dev/fake");
    }
  }
}

TEST_F(TransmitGuardTest, AVanishedKeyersTransmissionIsEndedAfterAnOutageEvenPastARefusal) {
  start("TXLIMIT=0\r\n");  // no limit: ending it is not the limit's doing
  press(kF10);
  rig->port.hangUp = true;
  run(now() + 100);
  rig->program.owner().keyerGone();
  pttHeld = true;  // the first receive command does not end it
  written.clear();
  run(now() + Link::kReopenPeriodMs + 200);
  EXPECT_EQ(std::count(written.begin(), written.end(), "RX;IF;"), 1);
  EXPECT_TRUE(radio.state().tx);
  pttHeld = false;
  run(now() + 1500);
  EXPECT_EQ(std::count(written.begin(), written.end(), "RX;IF;"), 2) << "sent again a second on";
  EXPECT_FALSE(radio.state().tx);
  written.clear();
  run(now() + 5000);
  EXPECT_EQ(written, Commands{}) << "nothing more once it receives";
}

TEST_F(TransmitGuardTest, APortOpenedAgainByACommandIsAskedForAReportAndServesNothingTillThen) {
  // The operator's command, written before the reopen timer fires, opens the lost port and is
  // answered first. The vanished keyer's transmission still ends at once, and no client reads
  // what the radio did before the outage in the meantime.
  start("TXLIMIT=600\r\n");
  press(kF10);
  ASSERT_TRUE(radio.state().tx);
  ASSERT_TRUE(rig->program.owner().servedStatus().transmitting);
  rig->port.writeReopens = true;
  rig->port.latency = 50;
  rig->port.hangUp = true;
  run(now() + 100);
  ASSERT_TRUE(rig->program.owner().portLost());
  rig->program.owner().keyerGone();
  EXPECT_FALSE(rig->program.owner().servedStatus().known);
  written.clear();
  rig->program.owner().submit(requestFor(cat::askFrequency(Vfo::kA)));
  const Millis sent = now();
  run(sent + 75);  // its answer is in, the next reply not yet
  ASSERT_EQ(rig->port.reopens, 1) << "opened by the command's write";
  ASSERT_FALSE(written.empty());
  EXPECT_EQ(written.front(), "FA;");
  EXPECT_FALSE(rig->program.owner().portLost());
  EXPECT_FALSE(rig->program.owner().servedStatus().known) << "no report since the outage yet";
  run(sent + 1000);
  EXPECT_NE(std::find(written.begin(), written.end(), "AI1;"), written.end())
      << ::testing::PrintToString(written);
  EXPECT_FALSE(radio.state().tx) << ::testing::PrintToString(written);
  EXPECT_TRUE(rig->program.owner().servedStatus().known);
  EXPECT_FALSE(rig->program.owner().servedStatus().transmitting);
}

TEST_F(TransmitGuardTest, ALimitReachedWhileThePortIsLostEndsTheTransmissionOnceItIsBack) {
  // The operator keyed it and is away; the port goes before the limit and comes back after it.
  // The receive commands that could not go meanwhile hold nothing up: the radio receives within
  // a second or two of the port's return, with no report for the operator to acknowledge first.
  start("TXLIMIT=5\r\n");
  press(kF10);
  const Millis keyed = now();
  ASSERT_TRUE(radio.state().tx);
  rig->port.writeReopens = true;
  rig->port.failReopen = true;
  rig->port.hangUp = true;
  run(keyed + 7000);
  ASSERT_TRUE(rig->program.owner().portLost());
  EXPECT_TRUE(radio.state().tx) << "nothing reaches the radio meanwhile";
  rig->port.failReopen = false;
  run(keyed + 9000);
  EXPECT_FALSE(rig->program.owner().portLost());
  EXPECT_FALSE(radio.state().tx) << ::testing::PrintToString(written);
  EXPECT_EQ(message(39), "Transmit limit reached: back to receive");
}

TEST_F(TransmitGuardTest, NoLimitWithZero) {
  start("TXLIMIT=0\r\n");
  press(kF10);
  run(now() + 3600 * 1000);
  EXPECT_TRUE(radio.state().tx);
  EXPECT_EQ(message(22), std::string(22, ' '));
}

}  // namespace
}  // namespace pelta::testing
