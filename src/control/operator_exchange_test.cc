#include "control/operator_exchange.h"

#include <gtest/gtest.h>

#include <optional>
#include <utility>

#include "support/reports.h"
#include "support/rig.h"

namespace pelta::testing {
namespace {

const std::string kEscKey(1, 27);

// Requests go through the program's own loop, before start-up has finished: the queue is served
// and keys go to the modes that are up, with no status pass in between.
class OperatorExchangeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rig.program.installErrorRule();
    rig.program.owner().openPortUnasked("/dev/fake");
  }
  /// Queues a request whose completion records its reply.
  void ask(std::string command, std::string_view prefix) {
    rig.program.owner().submit({.query = {.command = std::move(command), .answer = prefix},
                                .done = [this](const Reply& r) { replies.push_back(r); }});
  }
  /// Runs the loop until nothing more is scheduled (or stopAt).
  void run() {
    rig.runStep([&] { rig.program.loop(); });
  }
  Rig rig;
  std::vector<Reply> replies;
};

TEST_F(OperatorExchangeTest, SilentRadioBringsAReportEveryTenSecondsAndTheCommandAgain) {
  rig.console.type(kEscKey, 10500);  // acknowledges the first report
  rig.waiter.stopAt = 25000;
  ask("ID;", "ID");
  run();
  // At 10 s: tick, beep, report; ESC at 10.5 s; sent again; then the next tick comes at 20 s
  // (the period is not restarted by the re-send) and its report waits for ESC.
  EXPECT_EQ(rig.port.writes, (std::vector<std::string>{"ID;\r", "ID;\r"}));
  EXPECT_EQ(rig.text(15, 2, 47), "Communication port error.  cmd$ = ID; info$ =  ");
  EXPECT_EQ(rig.fg(15, 2), 4);
  EXPECT_EQ(rig.text(25, 1, 35), " F1 = Help           ESC = Continue");
  EXPECT_TRUE(replies.empty());
  // Two ticks, each a beep, and the pause prompt's beep for each report.
  EXPECT_EQ(rig.console.beeps, 4);
  EXPECT_EQ(rig.program.owner().ticks(), 2);
}

TEST_F(OperatorExchangeTest, AnAnswerToTheResendEndsTheRequest) {
  struct Case {
    const char* name;
    Millis escAt;  ///< when the operator acknowledges the report
    Millis latency;
    Millis answeredAt;
  } cases[] = {
      {"acknowledged at once", 10500, 0, 10500},
      // Two ticks come while the report waits: neither is the re-send's time-out.
      {"operator slower than two ticks", 25000, 100, 25100},
  };
  for (const Case& c : cases) {
    Rig r;
    r.program.installErrorRule();
    r.program.owner().openPortUnasked("/dev/fake");
    r.console.type(kEscKey, c.escAt);
    r.port.latency = c.latency;
    int writes = 0;
    r.port.radio = [&](const std::string&) {
      return ++writes == 2 ? std::string("ID004;") : std::string();
    };
    std::optional<Reply> reply;
    Millis at = -1;
    r.program.owner().submit({.query = cat::askIdentity(), .done = [&](const Reply& got) {
                                reply = got;
                                at = r.clock.now();
                              }});
    r.runStep([&] { r.program.loop(); });
    ASSERT_TRUE(reply) << c.name;
    EXPECT_EQ(reply->text, "ID004;") << c.name;
    EXPECT_EQ(at, c.answeredAt) << c.name;
    EXPECT_EQ(writes, 2) << c.name;
    EXPECT_EQ(r.text(15, 2, 78), std::string(78, ' ')) << c.name;
    EXPECT_EQ(r.program.owner().ticks(), 0) << c.name;  // the radio answered
  }
}

TEST_F(OperatorExchangeTest, SixthTickOffersTheExitAndDecliningStartsCountingAgain) {
  auto offered = [&] { return rig.text(20, 25, 28) == "PRESS ESCAPE TO EXIT PROGRAM"; };
  // Acknowledge every report as soon as it shows.
  for (int t = 1; t <= 12; ++t) rig.console.type(kEscKey, t * 10000 + 1);
  ask("FA;", "FA");
  // At the 6th and the 12th tick, once the report that tick brought was acknowledged; declined
  // at once. (Left up, the next ESC would leave.)
  for (Millis at : {60001, 120001}) {
    rig.waiter.stopAt = at - 1;
    run();
    EXPECT_FALSE(offered()) << at;
    rig.waiter.stopAt = at;
    run();
    EXPECT_TRUE(offered()) << at;
    rig.console.type("n");
    run();
    EXPECT_FALSE(offered()) << at;
  }
  rig.waiter.stopAt = 125000;
  run();
  EXPECT_FALSE(offered());
}

TEST_F(OperatorExchangeTest, TheExitQuestionOpensOverTheReportWithoutASecondReport) {
  rig.waiter.stopAt = 60000;  // nobody acknowledges
  ask("FA;", "FA");
  run();
  EXPECT_EQ(rig.text(20, 20, 40), "\xb3    PRESS ESCAPE TO EXIT PROGRAM      \xb3");
  EXPECT_EQ(rig.text(15, 2, 46), "Communication port error.  cmd$ = FA; info$ = ");
  EXPECT_EQ(rig.port.writes, std::vector<std::string>{"FA;\r"});
  // Declining leaves the report up, waiting for its ESC; then the command goes out again.
  rig.waiter.stopAt = rig.clock.now() + 5;  // the silent radio would tick on for ever
  rig.console.type("n");
  rig.console.type(kEscKey, 1);
  run();
  EXPECT_EQ(rig.text(20, 20, 40), std::string(40, ' '));
  EXPECT_EQ(rig.port.writes, (std::vector<std::string>{"FA;\r", "FA;\r"}));
}

TEST_F(OperatorExchangeTest, TheRadioIsServedUnderTheReportAndTimeOutsShareIt) {
  // The radio is silent for the first two commands, then answers.
  int writes = 0;
  rig.port.radio = [&](const std::string& w) {
    ++writes;
    if (writes <= 2) return std::string();
    return w == "FA;\r" ? std::string("FA00007074000;") : std::string("FB00014200000;");
  };
  ask("FA;", "FA");
  ask("FB;", "FB");
  rig.waiter.stopAt = 20000;
  run();
  // FA timed out at 10 s and opened the report; FB went out under it and timed out at 20 s,
  // with no second report.
  EXPECT_EQ(rig.port.writes, (std::vector<std::string>{"FA;\r", "FB;\r"}));
  EXPECT_EQ(rig.text(15, 2, 46), "Communication port error.  cmd$ = FA; info$ = ");
  // A request made now is served at once, under the report.
  rig.waiter.stopAt = 20500;
  ask("FA;", "FA");
  run();
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].text, "FA00007074000;");
  EXPECT_EQ(rig.text(15, 2, 46), "Communication port error.  cmd$ = FA; info$ = ");
  // ESC sends both again, in the order they timed out.
  rig.waiter.stopAt.reset();
  rig.console.type(kEscKey);
  run();
  EXPECT_EQ(rig.port.writes,
            (std::vector<std::string>{"FA;\r", "FB;\r", "FA;\r", "FA;\r", "FB;\r"}));
  ASSERT_EQ(replies.size(), 3u);
  EXPECT_EQ(replies[2].text, "FB00014200000;");
}

TEST_F(OperatorExchangeTest, AReportWithItsOwnPlaceGoesThereAndTheRequestBackToItsAsker) {
  // An attached screen's request: the report and the request go to that screen; the local
  // screen shows nothing. Given back, it is sent again; kept, it is dropped and nothing waits.
  for (bool givenBack : {true, false}) {
    SCOPED_TRACE(givenBack ? "given back" : "dropped");
    Rig rig;
    rig.program.installErrorRule();
    rig.program.owner().openPortUnasked("/dev/fake");
    std::vector<std::string> reports;
    std::optional<RadioRequest> held;
    int done = 0;
    rig.program.owner().submit({.query = {.command = "FA;", .answer = "FA"},
                                .done = [&](const Reply&) { ++done; },
                                .timedOut =
                                    [&](const std::string& report, RadioRequest again) {
                                      reports.push_back(report);
                                      held = std::move(again);
                                    }});
    rig.waiter.stopAt = 10500;
    rig.runStep([&] { rig.program.loop(); });
    EXPECT_EQ(reports,
              (std::vector<std::string>{"Communication port error.  cmd$ = FA; info$ = "}));
    ASSERT_TRUE(held.has_value());
    EXPECT_NE(rig.text(15, 2, 13), "Communication") << "the local screen has no report";
    EXPECT_EQ(rig.program.owner().ticks(), 1);
    if (givenBack) rig.program.owner().submitFirst(*std::exchange(held, std::nullopt));
    held.reset();
    rig.port.radio = [](const std::string&) { return std::string("FA00007074000;"); };
    rig.waiter.stopAt = 12000;
    rig.runStep([&] { rig.program.loop(); });
    const std::vector<std::string> sent =
        givenBack ? std::vector<std::string>{"FA;\r", "FA;\r"} : std::vector<std::string>{"FA;\r"};
    EXPECT_EQ(rig.port.writes, sent);
    EXPECT_EQ(done, givenBack ? 1 : 0);
    EXPECT_EQ(reports.size(), 1u);
    EXPECT_TRUE(rig.program.owner().radioFree());
    EXPECT_NE(rig.text(15, 2, 13), "Communication");
  }
}

TEST_F(OperatorExchangeTest, ARejectedCommandIsNamedOnceWhenItsAnswerComes) {
  rig.port.radio = [](const std::string& w) {
    return w == "MD9;\r" ? std::string("?;") : std::string();
  };
  rig.port.latency = 10;
  rig.console.type("x", 20);       // not ESC: one more beep, and the notice stays
  rig.console.type(kEscKey, 100);  // acknowledges
  ask("MD9;", "");
  run();
  EXPECT_EQ(rig.clock.now(), 100);
  // The notice beeps, the pause prompt beeps on showing and on the other key.
  EXPECT_EQ(rig.console.beeps, 3);
  EXPECT_EQ(rig.text(15, 2, 78), std::string(78, ' '));
  EXPECT_EQ(rig.text(25, 1, 31), " F1 = Help           ESC = Quit");
  EXPECT_EQ(rig.fg(25, 1), 14);
  // The next command that the radio takes brings no notice: the "?;" was this one's.
  ask("MD2;", "");
  run();
  EXPECT_EQ(rig.console.beeps, 3);
}

TEST_F(OperatorExchangeTest, ARejectionThatItsAskerAnswersForShowsNoNotice) {
  rig.port.radio = [](const std::string&) { return std::string("?;"); };
  int told = 0;
  rig.program.owner().submit({.query = {.command = "FA00007074000;IF;", .answer = "IF"},
                              .done = [this](const Reply& r) { replies.push_back(r); },
                              .rejected = [&] { ++told; }});
  run();
  EXPECT_EQ(told, 1);
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].kind, Reply::Kind::kRejected);
  EXPECT_EQ(rig.text(15, 2, 78), std::string(78, ' '));
  EXPECT_EQ(rig.console.beeps, 0);
}

TEST_F(OperatorExchangeTest, ARejectionIsToldOnlyToTheRequestItAnswers) {
  // The operator's F10 and a client's "T 1" write the same text; the radio refuses the first.
  int sent = 0;
  rig.port.radio = [&](const std::string&) {
    return ++sent == 1 ? std::string("?;") : Report().text();
  };
  int clientTold = 0;
  ask("TX;IF;", "IF");
  rig.program.owner().submit({.query = {.command = "TX;IF;", .answer = "IF"},
                              .done = [this](const Reply& r) { replies.push_back(r); },
                              .rejected = [&] { ++clientTold; }});
  rig.waiter.stopAt = 5000;
  run();
  EXPECT_EQ(clientTold, 0);
  EXPECT_EQ(rig.text(15, 2, 19), "Bad command: TX;IF;");
  ASSERT_EQ(replies.size(), 2u);
  EXPECT_EQ(replies[0].kind, Reply::Kind::kRejected);
  EXPECT_EQ(replies[1].kind, Reply::Kind::kAnswer);
}

TEST_F(OperatorExchangeTest, TheRejectionNoticeNamesTheCommand) {
  rig.port.radio = [](const std::string&) { return std::string("?;"); };
  ask("FA00070740000;IF;", "IF");
  run();
  EXPECT_EQ(rig.text(15, 2, 13 + 17 + 12), "Bad command: FA00070740000;IF;" + std::string(12, ' '));
  EXPECT_EQ(rig.text(25, 1, 35), " F1 = Help           ESC = Continue");
}

TEST_F(OperatorExchangeTest, ALongReportStopsAtTheLastCell) {
  rig.waiter.stopAt = 10002;
  ask(std::string(2000, '\x1b') + ";", "ID");
  run();
  EXPECT_EQ(rig.screen().at(24, 80).ch, 0x1b);  // drawn as its glyph, never as a control
  EXPECT_EQ(rig.screen().at(1, 1).ch, ' ');     // nothing scrolled
}

}  // namespace
}  // namespace pelta::testing
