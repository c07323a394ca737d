#include "link/link.h"

#include <gtest/gtest.h>

#include "support/rig.h"

namespace pelta::testing {
namespace {

class LinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rig.st.errorRuleInstalled = true;
    rig.program.pump.setTimerHandler([this] { link.onTimerTick(); });
    rig.program.pump.setDeviceErrorHandler([this](const DeviceError& e) { link.onError(e); });
    link.openPort();
  }
  /// Lets the pump serve whatever is due now.
  void serveNow() { rig.program.pump.serve(); }

  Rig rig;
  Link& link = rig.program.link;
  Station& st = rig.st;
};

TEST_F(LinkTest, DeliversEachReplyOnItsOwnWhateverPiecesTheyArriveIn) {
  struct Case {
    const char* name;
    std::vector<std::string> pieces;  // each piece arrives, then the pump serves what waits
    std::vector<std::string> delivered;
    std::string rxBuffer;
  } cases[] = {
      {"one reply", {"ID004;"}, {"ID004;"}, ""},
      {"in pieces", {"ID0", "04", ";"}, {"ID004;"}, ""},
      {"two together", {"FA00014025000;FB00007040000;"}, {"FA00014025000;", "FB00007040000;"}, ""},
      {"reply then start of next", {"ID004;IF0"}, {"ID004;"}, "IF0"},
      {"start of next then its end", {"ID004;IF0", "1;"}, {"ID004;", "IF01;"}, ""},
      {"trailing line end", {"ID004;\r"}, {"ID004;"}, "\r"},
      {"line end before the next reply", {"\r\nID004;"}, {"ID004;"}, ""},
      {"nothing at all", {}, {}, ""},
  };
  for (const Case& c : cases) {
    Rig r;
    r.program.link.openPort();
    std::vector<std::string> delivered;
    for (const std::string& piece : c.pieces) {
      r.port.deliver(piece);
      while (r.port.buffered()) {
        r.st.info.clear();
        r.program.pump.serve();
        if (!r.st.info.empty()) delivered.push_back(r.st.info);
      }
    }
    EXPECT_EQ(delivered, c.delivered) << c.name;
    EXPECT_EQ(r.st.rxBuffer, c.rxBuffer) << c.name;
  }
}

TEST_F(LinkTest, LineNoiseBeforeAReplyIsNotPartOfIt) {
  struct Case {
    std::string received, reply;
  } cases[] = {
      {"ID004;", "ID004;"},
      {"\x1b[2J\x1b[HID004;", "ID004;"},
      {"\r\n\x08"
       "FA00014025000;",
       "FA00014025000;"},
      {"XYZ0123IF00014025000     +00000 000020000    ;", "IF00014025000     +00000 000020000    ;"},
      {"\x90q\x9cMR0 0500021300000100    ;", "MR0 0500021300000100    ;"},
      {"\xff\xfe?;", "?;"},
      {"IF;", "IF;"},
      {";", ";"},
      {"xy12a3;", "xy12a3;"},  // no reply shape at all: delivered as received
  };
  for (const Case& c : cases) {
    Rig r;
    r.program.link.openPort();
    r.port.deliver(c.received);
    r.program.pump.serve();
    EXPECT_EQ(r.st.info, c.reply) << c.received;
  }
}

TEST_F(LinkTest, AReplyThatArrivesTogetherWithAnEarlierOneStillEndsItsWait) {
  // A status report and the FA reply read in one go from a fast link: the wait for "FA" sees it.
  rig.port.radio = [](const std::string&) {
    return std::string("IF00014025000     +00000 000020000    ;FA00014025000;");
  };
  st.cmd = "FA;";
  st.expect = "FA";
  link.exchange();
  EXPECT_EQ(st.info, "FA00014025000;");
  EXPECT_EQ(rig.clock.now(), 0);
  EXPECT_EQ(st.newestReport, "IF00014025000     +00000 000020000    ;");
}

TEST_F(LinkTest, ReceiveBufferKeepsNewestBytesWhenNoReplyEnds) {
  rig.port.deliver(std::string(1 << 20, 'x') + "tail");
  serveNow();
  EXPECT_LE(st.rxBuffer.size(), 2 * Link::kRxLimit);
  EXPECT_EQ(st.rxBuffer.substr(st.rxBuffer.size() - 4), "tail");
  rig.port.deliver("ID004;");
  serveNow();
  EXPECT_EQ(st.info.substr(st.info.size() - 6), "ID004;");
}

TEST_F(LinkTest, DeviceErrorWhileReadingBeepsOnceAndGoesOn) {
  rig.port.lost = true;
  serveNow();
  serveNow();
  EXPECT_EQ(rig.console.beeps, 1);
  // A failed write is one beep; the exchange then times out and sends again.
  rig.port.failWrites = 1;
  st.cmd = "UP;";
  st.expect = "";
  link.exchange();
  EXPECT_EQ(rig.console.beeps, 2);
  EXPECT_TRUE(rig.port.writes.empty());
}

TEST_F(LinkTest, ExchangeWithoutExpectReturnsRightAfterTheSend) {
  st.cmd = "UP;UP;";
  st.expect = "";
  link.exchange();
  ASSERT_EQ(rig.port.writes, std::vector<std::string>{"UP;UP;\r"});
  EXPECT_FALSE(rig.program.pump.timerArmed());
}

TEST_F(LinkTest, ExchangeWaitsForTheReplyThatBeginsWithExpect) {
  rig.port.radio = [](const std::string&) { return "?;"; };
  rig.port.deliver("FB00007040000;", 300);
  rig.port.deliver("FA00014025000;", 500);
  st.cmd = "FA;";
  st.expect = "FA";
  link.exchange();
  EXPECT_EQ(st.info, "FA00014025000;");
  EXPECT_EQ(rig.clock.now(), 500);
  EXPECT_FALSE(rig.program.pump.timerArmed());
  EXPECT_EQ(rig.console.beeps, 0);  // a "?" that comes during the wait is no rejection notice
}

TEST_F(LinkTest, EarlierMatchingReplyEndsTheWaitAtOnce) {
  st.info = "IF00014025000;";
  st.cmd = "FN0;IF;";
  st.expect = "IF";
  link.exchange();
  EXPECT_EQ(rig.clock.now(), 0);
}

TEST_F(LinkTest, RejectionNoticeNamesTheCommandJustSent) {
  st.info = "?;";
  rig.console.type("x");  // not ESC: one more beep, and the notice stays
  st.cmd = "MD3;";
  st.expect = "";
  EXPECT_FALSE(rig.runStep([&] { link.exchange(); }));
  EXPECT_EQ(rig.text(15, 2, 13 + 4 + 12), "Bad command: MD3;" + std::string(12, ' '));
  EXPECT_EQ(rig.text(25, 1, 35), " F1 = Help           ESC = Continue");
  // The notice beeps, the pause prompt beeps on showing and on the other key.
  EXPECT_EQ(rig.console.beeps, 3);
  EXPECT_EQ(st.info, "?;");
  // ESC acknowledges: the message line is blank and the legend back, in colorA.
  rig.console.type(std::string(1, 27));
  link.exchange();
  EXPECT_EQ(rig.text(15, 2, 78), std::string(78, ' '));
  EXPECT_EQ(rig.text(25, 1, 31), " F1 = Help           ESC = Quit");
  EXPECT_EQ(rig.fg(25, 1), 14);
}

TEST_F(LinkTest, SilentRadioBringsReportEveryTenSecondsAndResends) {
  const std::string esc(1, 27);
  rig.console.type(esc, 10500);  // acknowledges the first report
  st.cmd = "ID;";
  st.expect = "ID";
  st.info = "junk;";
  rig.waiter.stopAt = 25000;
  EXPECT_FALSE(rig.runStep([&] { link.exchange(); }));
  // At 10 s: tick, beep, report with info emptied; ESC at 10.5 s; sent again; then the next
  // tick comes at 20 s (the period is not restarted by the re-send) and waits for ESC.
  EXPECT_EQ(rig.port.writes, (std::vector<std::string>{"ID;\r", "ID;\r"}));
  EXPECT_EQ(rig.clock.now(), 20000);
  EXPECT_EQ(rig.text(15, 2, 47), "Communication port error.  cmd$ = ID; info$ =  ");
  EXPECT_EQ(st.info, "");
  EXPECT_EQ(st.timeoutCount, 2);
}

TEST_F(LinkTest, TickWinsOverMatchingReplyBeforeTheSameTest) {
  // The reply and the tick are both due when the wait next looks.
  rig.port.deliver("ID004;", 10000);
  rig.console.type(std::string(1, 27), 10000);
  st.cmd = "ID;";
  st.expect = "ID";
  std::vector<std::string> writes;
  rig.port.radio = [&](const std::string& w) {
    writes.push_back(w);
    return writes.size() == 2 ? std::string("ID004;") : std::string();
  };
  link.exchange();
  EXPECT_EQ(writes.size(), 2u);  // the reply was thrown away and the command sent again
  EXPECT_EQ(st.info, "ID004;");
}

TEST_F(LinkTest, SixthTickOffersTheExitAndDecliningStartsCountingAgain) {
  const std::string esc(1, 27);
  int confirmations = 0;
  link.setConfirmExit([&] {
    ++confirmations;
    rig.console.type("n");  // declines
  });
  // Acknowledge every report as soon as it shows.
  for (int t = 1; t <= 12; ++t) rig.console.type(esc, t * 10000 + 1);
  rig.waiter.stopAt = 125000;
  st.cmd = "FA;";
  st.expect = "FA";
  rig.runStep([&] { link.exchange(); });
  EXPECT_EQ(confirmations, 2);  // at the 6th and the 12th tick
}

TEST_F(LinkTest, ModelTable) {
  struct Case {
    const char* reply;
    const char* model;
  } cases[] = {{"ID001;", "711"}, {"ID002;", "811"}, {"ID003;", "940"},
               {"ID004;", "440"}, {"ID006;", "140"}, {"ID005;", "4XX"},
               {"ID000;", "4XX"}, {"ID00K;", "4XX"}, {"ID;", ""}};
  for (const Case& c : cases) EXPECT_EQ(Link::modelOf(c.reply), c.model) << c.reply;
}

TEST_F(LinkTest, IdentifyModelRewritesTheTitle) {
  rig.port.radio = [](const std::string&) { return "ID005;"; };
  link.identifyModel();
  EXPECT_EQ(st.model, "4XX");
  EXPECT_EQ(rig.text(3, 27, 27), "TS-4XXS TRANSCEIVER CONTROL");
}

TEST_F(LinkTest, PortTextNamesTheDevice) {
  EXPECT_EQ(Link::portDevice("1"), "/dev/ttyS0");
  EXPECT_EQ(Link::portDevice("4"), "/dev/ttyS3");
  EXPECT_EQ(Link::portDevice("/dev/ttyUSB0"), "/dev/ttyUSB0");
  for (const char* bad : {"", "0", "5", "PORT=1", "12"}) {
    EXPECT_THROW(Link::portDevice(bad), FatalError) << bad;
  }
}

TEST_F(LinkTest, LongReportStopsAtTheLastCell) {
  st.cmd = std::string(200, 'C');
  st.info = std::string(2000, '\x1b');
  rig.console.type(std::string(1, 27));
  link.commErrorReport();
  EXPECT_EQ(rig.screen.at(25, 80).ch, 0x1b);  // drawn as its glyph, never as a control
  EXPECT_EQ(rig.screen.at(1, 1).ch, ' ');     // nothing scrolled
}

}  // namespace
}  // namespace pelta::testing
