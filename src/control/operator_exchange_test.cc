#include "control/operator_exchange.h"

#include <gtest/gtest.h>

#include "support/rig.h"

namespace pelta::testing {
namespace {

const std::string kEscKey(1, 27);

class OperatorExchangeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rig.program.installErrorRule();
    rig.program.link.openPort("/dev/fake");
  }
  Rig rig;
  OperatorExchange& exchange = rig.program.exchange;
};

TEST_F(OperatorExchangeTest, SilentRadioBringsAReportEveryTenSecondsAndTheCommandAgain) {
  rig.console.type(kEscKey, 10500);  // acknowledges the first report
  rig.waiter.stopAt = 25000;
  EXPECT_FALSE(rig.runStep([&] { exchange.ask("ID;", "ID"); }));
  // At 10 s: tick, beep, report; ESC at 10.5 s; sent again; then the next tick comes at 20 s
  // (the period is not restarted by the re-send) and its report waits for ESC.
  EXPECT_EQ(rig.port.writes, (std::vector<std::string>{"ID;\r", "ID;\r"}));
  EXPECT_EQ(rig.clock.now(), 20000);
  EXPECT_EQ(rig.text(15, 2, 47), "Communication port error.  cmd$ = ID; info$ =  ");
  EXPECT_EQ(rig.fg(15, 2), 4);
  EXPECT_EQ(rig.text(25, 1, 35), " F1 = Help           ESC = Continue");
}

TEST_F(OperatorExchangeTest, AnAnswerAfterTheReportEndsTheAsk) {
  rig.console.type(kEscKey, 10500);
  int writes = 0;
  rig.port.radio = [&](const std::string&) {
    return ++writes == 2 ? std::string("ID004;") : std::string();
  };
  const Reply r = exchange.ask("ID;", "ID");
  EXPECT_EQ(r.text, "ID004;");
  EXPECT_FALSE(rig.program.pump.timerArmed());
  EXPECT_EQ(rig.text(15, 2, 78), std::string(78, ' '));
}

TEST_F(OperatorExchangeTest, AnOperatorSlowerThanATickStillGetsTheAnswerToTheResend) {
  rig.console.type(kEscKey, 25000);  // two ticks come while the report waits
  int writes = 0;
  rig.port.latency = 100;
  rig.port.radio = [&](const std::string&) {
    return ++writes == 2 ? std::string("ID004;") : std::string();
  };
  const Reply r = exchange.ask("ID;", "ID");
  EXPECT_EQ(r.text, "ID004;");
  EXPECT_EQ(rig.clock.now(), 25100);
  EXPECT_EQ(writes, 2);
}

TEST_F(OperatorExchangeTest, SixthTickOffersTheExitAndDecliningStartsCountingAgain) {
  int confirmations = 0;
  exchange.setConfirmExit([&] {
    ++confirmations;
    rig.console.type("n");  // declines
  });
  // Acknowledge every report as soon as it shows.
  for (int t = 1; t <= 12; ++t) rig.console.type(kEscKey, t * 10000 + 1);
  rig.waiter.stopAt = 125000;
  rig.runStep([&] { exchange.ask("FA;", "FA"); });
  EXPECT_EQ(confirmations, 2);  // at the 6th and the 12th tick
}

TEST_F(OperatorExchangeTest, ARejectedCommandIsNamedOnceWhenItsAnswerComes) {
  rig.port.radio = [](const std::string& w) {
    return w == "MD9;\r" ? std::string("?;") : std::string();
  };
  rig.port.latency = 10;
  rig.console.type("x", 5);        // not ESC: one more beep, and the notice stays
  rig.console.type(kEscKey, 100);  // acknowledges
  exchange.ask("MD9;", "");
  EXPECT_EQ(rig.console.beeps, 0);  // the radio has not answered yet
  rig.program.pump.pause(20);
  exchange.showRejections();
  EXPECT_EQ(rig.clock.now(), 100);
  // The notice beeps, the pause prompt beeps on showing and on the other key.
  EXPECT_EQ(rig.console.beeps, 3);
  EXPECT_EQ(rig.text(15, 2, 78), std::string(78, ' '));
  EXPECT_EQ(rig.text(25, 1, 31), " F1 = Help           ESC = Quit");
  EXPECT_EQ(rig.fg(25, 1), 14);
  // The next command that the radio takes brings no notice: the "?;" was this one's.
  exchange.ask("MD2;", "");
  rig.program.pump.pause(20);
  exchange.showRejections();
  EXPECT_EQ(rig.console.beeps, 3);
}

TEST_F(OperatorExchangeTest, TheRejectionNoticeNamesTheCommand) {
  rig.port.radio = [](const std::string&) { return std::string("?;"); };
  rig.console.type("x");
  EXPECT_FALSE(rig.runStep([&] { exchange.ask("FA00070740000;IF;", "IF"); }));
  EXPECT_EQ(rig.text(15, 2, 13 + 17 + 12), "Bad command: FA00070740000;IF;" + std::string(12, ' '));
}

TEST_F(OperatorExchangeTest, ALongReportStopsAtTheLastCell) {
  rig.console.type(kEscKey, 10001);
  rig.waiter.stopAt = 10002;
  rig.runStep([&] { exchange.ask(std::string(2000, '\x1b') + ";", "ID"); });
  EXPECT_EQ(rig.screen.at(24, 80).ch, 0x1b);  // drawn as its glyph, never as a control
  EXPECT_EQ(rig.screen.at(1, 1).ch, ' ');     // nothing scrolled
}

}  // namespace
}  // namespace pelta::testing
