#include "link/link.h"

#include <gtest/gtest.h>

#include "core/event_pump.h"
#include "link/reply_format.h"
#include "radiosim/radio_model.h"
#include "support/fakes.h"
#include "support/reports.h"

namespace pelta::testing {
namespace {

/// A link on the fake platform, with the pump that serves it.
struct LinkRig {
  /// A device failure beeps and the link goes on, as in the program.
  void beepOnErrors() {
    auto beep = [this](const DeviceError&) { console.beep(); };
    pump.setErrorRule(beep);
    link.setErrorRule(beep);
  }
  template <typename F>
  bool runStep(F&& f) {
    return runUntilIdle(std::forward<F>(f));
  }

  VirtualClock clock;
  FakeConsole console{clock};
  FakeSerial port{clock};
  FakeWaiter waiter{clock, console, port};
  EventPump pump{clock, waiter};
  Link link{port, pump};
};

class LinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rig.beepOnErrors();
    link.openPort("/dev/fake", {});
  }
  /// Lets the pump serve whatever is due now.
  void serveNow() { rig.pump.wait(rig.clock.now()); }
  /// Starts an exchange and serves the pump until it ends (given up at `timeOutAt`); nothing
  /// when the pump would wait for ever.
  std::optional<Reply> exchange(const cat::Query& query,
                                std::optional<Millis> timeOutAt = std::nullopt) {
    std::optional<Reply> got;
    link.start(query, [&](const Reply& r) { got = r; });
    const int timer = timeOutAt ? rig.pump.addTimer(*timeOutAt, [&] { link.timeOut(); }) : 0;
    rig.runStep([&] {
      while (!got) rig.pump.wait();
    });
    rig.pump.cancelTimer(timer);
    return got;
  }

  LinkRig rig;
  Link& link = rig.link;
};

// An unmodified report, used both as a well-formed sample and as the status report that arrives
// unasked among other replies.
const std::string kReport = Report().text();

TEST_F(LinkTest, DeliversEveryReplyWhateverPiecesItArrivesIn) {
  struct Case {
    const char* name;
    std::vector<std::string> pieces;  // each piece arrives, then the pump serves what is due
    std::string latest;               // the latest reply delivered
    long noise;
  } cases[] = {
      {"one reply", {"ID004;"}, "ID004;", 0},
      {"in pieces", {"ID0", "04", ";"}, "ID004;", 0},
      {"two together", {"FA00014025000;FB00007040000;"}, "FB00007040000;", 0},
      {"reply then start of next", {"ID004;IF0"}, "ID004;", 0},
      {"end of one and the next whole", {"FA000140", "25000;FB00007040000;"}, "FB00007040000;", 0},
      {"trailing line end", {"ID004;\r"}, "ID004;", 0},
      {"line end before the next reply", {"\r\nID004;"}, "ID004;", 0},
      {"nothing at all", {}, "", 0},
      {"a report cut short", {"IF00014025000;"}, "", 1},
      {"junk before a reply", {"\x1b[2JID004;"}, "ID004;", 1},
      {"letters in a report's field", {"IF00014025000     +00000 0AB00000    ;"}, "", 1},
  };
  for (const Case& c : cases) {
    LinkRig r;
    r.link.openPort("/dev/fake", {});
    for (const std::string& piece : c.pieces) {
      r.port.deliver(piece);
      // A begun reply is read again once its rest is due at the line's speed.
      r.pump.wait(r.clock.now() + 100);
    }
    EXPECT_EQ(r.link.latestReply(), c.latest) << c.name;
    EXPECT_EQ(r.link.noiseCount(), c.noise) << c.name;
  }
}

TEST(LinkHold, ABegunReplyIsReadAgainWhenItsRestIsDueNotForEachByte) {
  // Bytes as the line brings them at 4800 baud: one every 2.29 ms, each there from the first
  // millisecond that it has wholly come by (a hold that ends at 84 ms finds the 38th byte, due
  // at 84.8 ms, still missing and wakes once more for it).
  struct Case {
    const char* name;
    const char* device;
    std::string reply;
    int mostWaits;  ///< from the first byte to the whole reply taken
  } cases[] = {
      {"a status report", "/dev/fake", kReport, 2},
      {"a memory reply", "/dev/fake", memoryReply("05", "00007040000", '3'), 2},
      {"a rejection", "/dev/fake", "?;", 2},
      // Over a network link the far end's pace is unknown: each piece is read as it comes.
      {"a status report over a network link", "127.0.0.1:4001", kReport,
       static_cast<int>(kReport.size())},
  };
  for (const Case& c : cases) {
    LinkRig r;
    r.link.openPort(c.device, {});
    Millis last = 0;
    for (std::size_t i = 0; i < c.reply.size(); ++i) {
      last = static_cast<Millis>((static_cast<long>(i) * Link::kByteMicros + 999) / 1000);
      r.port.deliver(c.reply.substr(i, 1), last);
    }
    const int before = r.waiter.waits;
    Millis at = -1;
    r.link.setReportObserver([&](std::string_view) { at = r.clock.now(); });
    r.runStep([&] {
      while (r.link.latestReply() != c.reply) r.pump.wait();
    });
    if (at < 0) at = r.clock.now();
    EXPECT_EQ(at, last) << c.name << ": taken as its last byte came, not later";
    EXPECT_LE(r.waiter.waits - before, c.mostWaits) << c.name;
  }
}

TEST(LinkHold, AReplyReadBehindAReportWakesNobodyBeforeItIsDue) {
  // The hold's read takes the report and the first letter of the answer behind it; the reply gap
  // counts from those bytes, so it does not fall due while the answer is on its way.
  LinkRig r;
  r.link.openPort("/dev/fake", {});
  r.port.deliver("I", 0);
  r.port.deliver(kReport.substr(1) + "F", 85);
  const std::string answer = "A00014200000;";
  Millis last = 0;
  for (std::size_t i = 0; i < answer.size(); ++i) {
    last = 85 + static_cast<Millis>((static_cast<long>(i + 1) * Link::kByteMicros + 999) / 1000);
    r.port.deliver(answer.substr(i, 1), last);
  }
  const int before = r.waiter.waits;
  r.runStep([&] {
    while (r.link.latestReply() != "F" + answer) r.pump.wait();
  });
  EXPECT_EQ(r.clock.now(), last);
  EXPECT_EQ(r.waiter.waits - before, 3);  // the first byte, the report's hold, the answer's
  EXPECT_EQ(r.link.noiseCount(), 0);
}

TEST(LinkHold, ANetworkLinkFasterThanTheLineIsNotHeldBack) {
  LinkRig r;
  r.link.openPort("127.0.0.1:4001", {});
  r.port.deliver(kReport.substr(0, 5), 0);
  r.port.deliver(kReport.substr(5), 1);  // the rest a millisecond later, not 75
  Millis at = -1;
  r.link.setReportObserver([&](std::string_view) { at = r.clock.now(); });
  r.runStep([&] {
    while (at < 0) r.pump.wait();
  });
  EXPECT_EQ(at, 1);
}

// The start is found backwards from the final ";": digits, spaces and signs are skipped, then two
// capitals must stand before them. In "\x1b[2J\x1b[HID004;" the walk passes 4, 0, 0 and stops at
// "ID", so the "H" before it is left out. In "xy12a3;" it stops at the small "a" and finds no
// start.
TEST(ReplyFormat, LineNoiseBeforeAReplyIsNotPartOfIt) {
  // One literal below is split after \x08 because a hex escape takes in all hex digits that
  // follow, and the "F" and "A" of the reply would be swallowed.
  struct Case {
    std::string received, reply;
  } cases[] = {
      {"ID004;", "ID004;"},
      {"\x1b[2J\x1b[HID004;", "ID004;"},
      {"\r\n\x08"
       "FA00014025000;",
       "FA00014025000;"},
      {"XYZ0123" + kReport, kReport},
      {"\x90q\x9cMR0 0500021300000100    ;", "MR0 0500021300000100    ;"},
      {"\xff\xfe?;", "?;"},
      {"IF;", "IF;"},
      {";", ""},
      {"xy12a3;", ""},  // no reply shape at all
  };
  for (const Case& c : cases) {
    const std::size_t start = replyStart(c.received);
    // npos is turned into an empty text first, since substr(npos) would throw.
    EXPECT_EQ(start == std::string::npos ? "" : c.received.substr(start), c.reply) << c.received;
  }
}

// Length is checked as well as content. A status report needs 35 positions between "IF" and ";";
// cutting it after 33 characters leaves 31, so it fails although the last flag that is read is
// still there. "FA0001402500;" likewise has 10 digits where 11 are needed.
TEST(ReplyFormat, OnlyRepliesWithEveryPositionReadAndOfItsKindAreWellFormed) {
  // Starts from a good report and changes one field, so a refusal can only come from that field.
  // Channel "AB" already fails at the start search, which stops at those two capitals instead of
  // at "IF"; channel " 5" gets past it and fails on the digit position.
  auto report = [](auto change) {
    Report r;
    change(r);
    return r.text();
  };
  struct Case {
    std::string reply;
    bool wellFormed;
  } cases[] = {
      {kReport, true},
      {kReport.substr(0, 33) + ";", false},   // bytes lost after the split flag: short
      {kReport.substr(0, 37) + "  ;", true},  // more at the end is allowed
      {kReport.substr(0, 20) + ";", false},   // cut short: the memory query would be MR00;
      {report([](Report& r) { r.channel = "AB"; }), false},
      {report([](Report& r) { r.channel = " 5"; }), false},
      {report([](Report& r) { r.offset = "00120"; }), false},  // no sign
      {report([](Report& r) { r.offset = "-0120"; }), true},
      {report([](Report& r) { r.hz = "0001402500x"; }), false},
      {report([](Report& r) { r.tx = '2'; }), false},   // a flag is 0 or 1
      {report([](Report& r) { r.mode = '9'; }), true},  // shown as ???
      {"IF;", false},
      {"FA00014025000;", true},
      {"FA0001402500;", false},
      {"FB00014025000 ;", true},
      {"MR0 0500021300000100    ;", true},
      {"MR0 050002130000;", false},
      {"MR005000213000010   ;", false},  // a byte lost before the frequency: one too short
      {"ID004;", true},
      {"ID0;", false},
      {"?;", true},
      {"AI1;", true},  // not decoded: the shape is enough
      {"ab12;", false},
  };
  for (const Case& c : cases) EXPECT_EQ(wellFormed(c.reply), c.wellFormed) << c.reply;
}

TEST_F(LinkTest, AReplyThatArrivesTogetherWithAnEarlierOneStillEndsItsWait) {
  // A status report and the FA reply read in one go from a fast link: the wait for "FA" sees it.
  rig.port.radio = [](const std::string&) { return kReport + "FA00014025000;"; };
  const std::optional<Reply> r = exchange(cat::askFrequency(Vfo::kA));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->kind, Reply::Kind::kAnswer);
  EXPECT_EQ(r->text, "FA00014025000;");
  EXPECT_EQ(rig.clock.now(), 0);
  EXPECT_TRUE(link.reportWaiting());
  EXPECT_EQ(link.takeReport(), kReport);
  EXPECT_FALSE(link.reportWaiting());
}

TEST_F(LinkTest, OnlyTheNewestOfSeveralReportsIsGivenOut) {
  Report second;
  second.hz = "00007040000";
  // The FA reply between the two reports shows that the newer one replaces the older even when
  // they are not adjacent.
  rig.port.deliver(kReport + "FA00014025000;" + second.text());
  serveNow();
  EXPECT_EQ(link.takeReport(), second.text());
  EXPECT_FALSE(link.reportWaiting());
}

TEST_F(LinkTest, ReceiveBufferKeepsNewestBytesWhenNoReplyEnds) {
  // A megabyte without a ";", read at once or in the small pieces a serial line gives: the
  // buffer holds no more than a bound of its own whatever the flood's length, and the reply
  // after it is delivered.
  constexpr std::size_t kFlood = 1 << 20;
  constexpr std::size_t kBound = 4 * Link::kRxLimit;
  for (std::size_t piece : {kFlood, std::size_t{4096}, std::size_t{97}}) {
    LinkRig r;
    Link& l = r.link;
    l.openPort("/dev/fake", {});
    std::size_t peak = 0;
    for (std::size_t sent = 0; sent < kFlood; sent += piece) {
      r.port.deliver(std::string(std::min(piece, kFlood - sent), 'x'));
      r.pump.wait(r.clock.now());
      peak = std::max(peak, l.bufferHeldBytes());
    }
    EXPECT_LE(peak, kBound) << "pieces of " << piece;
    r.port.deliver("tailID004;");
    r.pump.wait(r.clock.now());
    EXPECT_EQ(l.latestReply(), "ID004;") << "pieces of " << piece;
    EXPECT_EQ(l.noiseCount(), 1) << "pieces of " << piece;  // the bytes kept before it
    EXPECT_LE(l.bufferHeldBytes(), kBound) << "pieces of " << piece;
  }
}

TEST_F(LinkTest, DeviceErrorWhileReadingBeepsOnceAndGoesOn) {
  rig.port.deliver("x");
  rig.port.hangUp = true;
  serveNow();
  serveNow();
  EXPECT_EQ(rig.console.beeps, 1);
  rig.port.failWrites = 1;
  exchange(cat::sets(cat::stepUp()));
  EXPECT_EQ(rig.console.beeps, 2);
  EXPECT_TRUE(rig.port.writes.empty());
}

TEST_F(LinkTest, ExchangeWithoutPrefixEndsRightAfterTheSend) {
  bool done = false;
  link.start(cat::sets(cat::stepUp(2)),
             [&](const Reply& r) { done = r.kind == Reply::Kind::kAnswer; });
  EXPECT_TRUE(done);
  EXPECT_FALSE(link.busy());
  EXPECT_EQ(rig.port.writes, std::vector<std::string>{"UP;UP;\r"});
}

TEST_F(LinkTest, ExchangeWaitsForTheReplyThatBeginsWithItsPrefix) {
  rig.port.deliver("FB00007040000;", 300);
  rig.port.deliver("FA00014025000;", 500);
  const std::optional<Reply> r = exchange(cat::askFrequency(Vfo::kA));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->text, "FA00014025000;");
  EXPECT_EQ(rig.clock.now(), 500);
}

TEST_F(LinkTest, AReplyFromBeforeTheSendDoesNotEndTheWait) {
  rig.port.deliver(kReport);
  serveNow();
  rig.port.deliver(kReport, 200);
  ASSERT_TRUE(exchange(cat::thenStatus(cat::selectFunction(Function::kVfoA))));
  EXPECT_EQ(rig.clock.now(), 200);
}

TEST_F(LinkTest, ARejectionEndsTheWaitAndIsToldToItsCommandOnce) {
  rig.port.radio = [](const std::string&) { return "?;"; };
  int mrRejected = 0, mdRejected = 0;
  std::optional<Reply> r;
  link.start(
      cat::askMemory(5), [&](const Reply& reply) { r = reply; },
      [&](const std::string& c) {
        EXPECT_EQ(c, "MR0005;");
        ++mrRejected;
      });
  rig.runStep([&] {
    while (!r) rig.pump.wait();
  });
  ASSERT_TRUE(r);
  EXPECT_EQ(r->kind, Reply::Kind::kRejected);
  EXPECT_EQ(mrRejected, 1);
  // A command that awaits nothing is told when its "?;" comes, after its completion ran.
  rig.port.latency = 20;
  bool done = false;
  link.start(
      cat::sets("MD9;"), [&](const Reply&) { done = true; },
      [&](const std::string& c) {
        EXPECT_EQ(c, "MD9;");
        ++mdRejected;
      });
  EXPECT_TRUE(done);
  EXPECT_EQ(mdRejected, 0);
  rig.runStep([&] {
    for (;;) rig.pump.wait();
  });
  EXPECT_EQ(mdRejected, 1);
  EXPECT_EQ(mrRejected, 1);
}

TEST_F(LinkTest, ADamagedReplyIsAskedForAgainAtMostTwice) {
  int asked = 0;
  rig.port.latency = 50;
  rig.port.radio = [&](const std::string&) {
    ++asked;
    return std::string(asked <= 3 ? "FA0001402X000;" : "FA00014025000;");
  };
  const std::optional<Reply> r = exchange(cat::askFrequency(Vfo::kA), 10000);
  // Three damaged answers: two asked again at once, then only the time-out ends the wait.
  ASSERT_TRUE(r);
  EXPECT_EQ(r->kind, Reply::Kind::kTimeout);
  EXPECT_EQ(asked, 3);
  EXPECT_EQ(link.noiseCount(), 3);
  EXPECT_EQ(rig.clock.now(), 10000);
  const std::optional<Reply> again = exchange(cat::askFrequency(Vfo::kA));
  ASSERT_TRUE(again);
  EXPECT_EQ(again->text, "FA00014025000;");
}

TEST(LinkQuietGap, AReplyWhoseEndWasLostIsAskedForAgainAfterAQuietSpell) {
  struct Case {
    const char* device;
    Millis gap;  ///< the quiet spell after which the begun reply is line noise
  } cases[] = {{"/dev/fake", 100}, {"127.0.0.1:4001", 300}};
  for (const Case& c : cases) {
    LinkRig rig;
    rig.beepOnErrors();
    rig.link.openPort(c.device, {});
    rig.port.latency = 10;
    int asked = 0;
    rig.port.radio = [&](const std::string&) {
      return std::string(++asked == 1 ? "FB00007040000" : "FB00007040000;");
    };
    std::optional<Reply> got;
    Millis at = 0;
    rig.link.start(cat::askFrequency(Vfo::kB), [&](const Reply& r) {
      got = r;
      at = rig.clock.now();
    });
    rig.runStep([&] {
      while (!got) rig.pump.wait();
    });
    ASSERT_TRUE(got) << c.device;
    EXPECT_EQ(got->text, "FB00007040000;") << c.device;
    EXPECT_EQ(asked, 2) << c.device;
    EXPECT_EQ(at, 10 + c.gap + 10) << c.device;
    EXPECT_EQ(rig.link.noiseCount(), 1) << c.device;
  }
}

TEST_F(LinkTest, ARadioSlowToBeginItsAnswerIsNotCutShort) {
  int asked = 0;
  rig.port.radio = [&](const std::string&) {
    ++asked;
    return std::string();
  };
  rig.port.deliver("\r\n", 100);  // line ends alone begin no reply
  rig.port.deliver("FA000140", 5000);
  rig.port.deliver("25000;", 5050);
  const std::optional<Reply> r = exchange(cat::askFrequency(Vfo::kA));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->text, "FA00014025000;");
  EXPECT_EQ(rig.clock.now(), 5050);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(link.noiseCount(), 0);
}

TEST_F(LinkTest, ADamagedReplyReadTogetherWithAReportIsStillAskedForAgain) {
  int asked = 0;
  rig.port.radio = [&](const std::string&) {
    return ++asked == 1 ? "FA00007X74000;" + kReport : std::string("FA00007074000;");
  };
  const std::optional<Reply> r = exchange(cat::askFrequency(Vfo::kA), 10000);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->kind, Reply::Kind::kAnswer);
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(rig.clock.now(), 0);
}

TEST_F(LinkTest, ATimeOutThatComesWithAMatchingReplyWins) {
  rig.port.deliver("ID004;", 10000);
  const std::optional<Reply> r = exchange(cat::askIdentity(), 10000);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->kind, Reply::Kind::kTimeout);
  EXPECT_FALSE(link.busy());
}

// A single digit from 1 to 4 selects a serial port numbered one lower, so "4" gives /dev/ttyS3.
// Other accepted texts pass unchanged: a device path, or a host and numeric port. An IPv6 address
// needs its brackets, as its own colons would otherwise blur where the port begins.
TEST(LinkModel, PortTextNamesTheDevice) {
  struct Case {
    const char* text;
    const char* device;  // nullptr: fatal
  } cases[] = {
      {"1", "/dev/ttyS0"},
      {"4", "/dev/ttyS3"},
      {"/dev/ttyUSB0", "/dev/ttyUSB0"},
      {"shackpi:4001", "shackpi:4001"},
      {"127.0.0.1:4001", "127.0.0.1:4001"},
      {"[::1]:4001", "[::1]:4001"},
      {"", nullptr},
      {"0", nullptr},
      {"5", nullptr},
      {"PORT=1", nullptr},
      {"12", nullptr},
      {"host:", nullptr},
      {":4001", nullptr},
      {"::1:4001", nullptr},
      {"host:40x1", nullptr},
  };
  for (const Case& c : cases) {
    if (c.device) {
      EXPECT_EQ(Link::portDevice(c.text), c.device) << c.text;
    } else {
      EXPECT_THROW(Link::portDevice(c.text), FatalError) << c.text;
    }
  }
}

}  // namespace
}  // namespace pelta::testing

namespace pelta::testing {
namespace {

TEST_F(LinkTest, AValueTheIdentifiedModelCannotHoldIsNoiseAndAskedAgain) {
  auto report = [](const char* hz, char mode, char function) {
    Report r;
    r.hz = hz;
    r.mode = mode;
    r.function = function;
    return r.text();
  };
  struct Case {
    const char* what;
    cat::Query query;
    std::string damaged, good;
  } cases[] = {
      {"a report of 114 MHz", cat::askStatus(), report("00114016000", '2', '0'),
       report("00014016000", '2', '0')},
      {"a report with mode digit 0", cat::askStatus(), report("00014016000", '0', '0'),
       report("00014016000", '3', '0')},
      {"a report with function digit 3", cat::askStatus(), report("00014016000", '2', '3'),
       report("00014016000", '2', '1')},
      {"a VFO at 31 MHz", cat::askFrequency(Vfo::kA), vfoReply('A', "00031000000"),
       vfoReply('A', "00007074000")},
      {"a memory of 8 in its mode", cat::askMemory(5), memoryReply("05", "00007074000", '8'),
       memoryReply("05", "00007074000", '2')},
  };
  for (const Case& c : cases) {
    LinkRig r;
    r.beepOnErrors();
    r.link.openPort("/dev/fake", {});
    r.link.setModel(cat::modelFacts(Model::kTs440));
    int asked = 0;
    r.port.radio = [&](const std::string&) { return ++asked == 1 ? c.damaged : c.good; };
    std::optional<Reply> got;
    r.link.start(c.query, [&](const Reply& reply) { got = reply; });
    r.runStep([&] {
      while (!got) r.pump.wait();
    });
    EXPECT_EQ(got->text, c.good) << c.what;
    EXPECT_EQ(asked, 2) << c.what;
    EXPECT_EQ(r.link.noiseCount(), 1) << c.what;
  }
  // Before the radio has said who it is, only the shape counts.
  int asked = 0;
  rig.port.radio = [&](const std::string&) {
    ++asked;
    return vfoReply('A', "00144200000");
  };
  const std::optional<Reply> r = exchange(cat::askFrequency(Vfo::kA));
  ASSERT_TRUE(r);
  EXPECT_EQ(asked, 1);
}

TEST_F(LinkTest, ALostPortIsOpenedAgainSilentlyAndIsBackAtTheRadiosFirstAnswer) {
  std::vector<PortEvent> events;
  link.setPortEvents([&](PortEvent e) { events.push_back(e); });
  rig.port.failReopen = true;
  rig.port.hangUp = true;
  serveNow();
  EXPECT_TRUE(link.portLost());
  EXPECT_EQ(events, std::vector<PortEvent>{PortEvent::kLost});
  EXPECT_EQ(rig.console.beeps, 1) << "the hang-up";
  // Tried again every half second, in vain, without a beep.
  rig.runStep([&] { rig.pump.wait(rig.clock.now() + 5 * Link::kReopenPeriodMs + 10); });
  EXPECT_EQ(rig.console.beeps, 1);
  EXPECT_EQ(rig.port.reopens, 0);
  rig.port.failReopen = false;
  rig.runStep([&] { rig.pump.wait(rig.clock.now() + Link::kReopenPeriodMs); });
  EXPECT_EQ(rig.port.reopens, 1);
  EXPECT_EQ(events, (std::vector<PortEvent>{PortEvent::kLost, PortEvent::kReopened}));
  EXPECT_TRUE(link.portLost()) << "open, but the radio has not answered yet";
  rig.port.deliver("ID004;");
  serveNow();
  EXPECT_FALSE(link.portLost());
  EXPECT_EQ(events,
            (std::vector<PortEvent>{PortEvent::kLost, PortEvent::kReopened, PortEvent::kBack}));
}

TEST_F(LinkTest, APortOpenedAgainByACommandsWriteIsToldReopenedOnceUnlessAReportAnswers) {
  // A command written before the reopen timer fires opens the lost port itself. The port is
  // told open again (the radio is then asked for a report) once, before the radio is back,
  // whether the command's answer comes before that timer or not; an answer that is itself a
  // report needs no such question.
  using E = std::vector<PortEvent>;
  const E reopened{PortEvent::kLost, PortEvent::kReopened, PortEvent::kBack};
  struct Case {
    const char* name;
    cat::Query query;
    std::string answer;
    bool timerFirst;
    E events;
  };
  const cat::Query frequency = cat::askFrequency(Vfo::kA);
  const Case cases[] = {
      {"answered before the timer", frequency, "FA00014200000;", false, reopened},
      {"the timer first", frequency, "FA00014200000;", true, reopened},
      {"a report answers", cat::thenStatus(cat::selectFunction(Function::kVfoB)), kReport, false,
       E{PortEvent::kLost, PortEvent::kBack}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LinkRig r;
    Link& l = r.link;
    l.openPort("/dev/fake", {});
    E events;
    l.setPortEvents([&](PortEvent e) { events.push_back(e); });
    r.port.writeReopens = true;
    r.port.hangUp = true;
    r.pump.wait(r.clock.now());
    ASSERT_TRUE(l.portLost());
    l.start(c.query, {});
    ASSERT_EQ(r.port.reopens, 1) << "opened by the write";
    auto timerRuns = [&] {
      r.runStep([&] { r.pump.wait(r.clock.now() + Link::kReopenPeriodMs + 10); });
    };
    if (c.timerFirst) {
      timerRuns();
      EXPECT_EQ(events, (E{PortEvent::kLost, PortEvent::kReopened}));
    }
    r.port.deliver(c.answer);
    r.pump.wait(r.clock.now());
    EXPECT_FALSE(l.portLost());
    if (!c.timerFirst) timerRuns();
    EXPECT_EQ(events, c.events);
    EXPECT_EQ(r.port.reopens, 1);
  }
}

TEST_F(LinkTest, ACommandInFlightWhenThePortIsLostIsNeverSentAgain) {
  link.start(cat::thenIdentity(cat::transmit()), {});
  rig.port.hangUp = true;
  serveNow();
  ASSERT_TRUE(link.portLost());
  rig.runStep([&] { rig.pump.wait(rig.clock.now() + Link::kReopenPeriodMs); });
  ASSERT_EQ(rig.port.reopens, 1);
  // The tail of a reply from before the loss: damaged, and yet the command does not go again.
  rig.port.deliver("04;");
  serveNow();
  rig.port.deliver("IF00014;");
  serveNow();
  EXPECT_EQ(std::count(rig.port.writes.begin(), rig.port.writes.end(), "TX;ID;\r"), 1);
  EXPECT_TRUE(link.busy()) << "it ends by its time-out";
}

}  // namespace
}  // namespace pelta::testing

namespace pelta::testing {
namespace {

/// The simulated radio behind a 4800-baud line, automatic reports on: a write reaches it once
/// its bytes have crossed the line, and each reply it sends comes whole once its last byte has,
/// one after the other, in order.
struct LineRadio {
  struct Frame {
    std::string text;
    Millis at;
  };
  explicit LineRadio(LinkRig& rig) : rig_(rig) {
    model.state().ai = true;
    rig.port.radio = [this](const std::string& bytes) {
      heard(bytes);
      return std::string();
    };
  }
  static Millis lineMs(std::size_t bytes) {
    return static_cast<Millis>((static_cast<long>(bytes) * Link::kByteMicros + 999) / 1000);
  }
  void heard(const std::string& bytes) {
    const Millis now = rig_.clock.now();
    const std::string out = model.feed(bytes);
    Millis at = std::max(now + lineMs(bytes.size()), lineFree_);
    std::vector<Frame>& sent = replies.emplace_back();
    for (std::size_t begin = 0, end; begin < out.size(); begin = end + 1) {
      end = out.find(';', begin);
      std::string frame = out.substr(begin, end - begin + 1);
      at += lineMs(frame.size());
      if (frame.starts_with("ID") && firstIdBecomes) {
        frame = *firstIdBecomes;
        firstIdBecomes.reset();
      }
      if (frame.starts_with("IF") && firstReportBecomes) {
        frame = *firstReportBecomes;
        firstReportBecomes.reset();
      }
      sent.push_back({frame, at});
      if (!silent && !frame.empty()) rig_.port.deliver(frame, at - now);
    }
    lineFree_ = at;
  }
  radiosim::RadioModel model;
  /// What the radio sent for each write, in order.
  std::vector<std::vector<Frame>> replies;
  bool silent = false;  ///< it takes commands and sends nothing
  /// The first identity answer from now on comes as this instead ("" for not at all).
  std::optional<std::string> firstIdBecomes;
  /// The first status report from now on comes as this instead.
  std::optional<std::string> firstReportBecomes;

 private:
  LinkRig& rig_;
  Millis lineFree_ = 0;
};

/// A link on the fake platform with the line radio behind it.
struct FenceRig {
  FenceRig() {
    rig.beepOnErrors();
    rig.link.openPort("/dev/fake", {});
  }
  /// Starts an exchange and serves the pump until it ends: its reply and when it ended, or
  /// nothing when the pump would wait for ever.
  std::optional<std::pair<Reply, Millis>> exchange(const cat::Query& query) {
    std::optional<std::pair<Reply, Millis>> got;
    rig.link.start(query, [&](const Reply& r) { got = {r, rig.clock.now()}; });
    rig.runStep([&] {
      while (!got) rig.pump.wait();
    });
    return got;
  }
  LinkRig rig;
  LineRadio radio{rig};
};

const cat::Query kFence = cat::thenIdentity(cat::setFrequency(Vfo::kA, 14'071'000));

TEST(LinkFence, AFenceEndsAtItsLastReportWhenNoOtherReportCanBeTakenForOne) {
  struct Case {
    const char* name;
    std::optional<cat::Query> before;  ///< ended just before the fence goes out
    bool reportsOn;
    cat::Query fence;
    std::size_t endsAt;  ///< the reply of the fence's write that ends it
  } cases[] = {
      {"a set", {}, true, kFence, 0},
      {"two sets: the second one's report",
       {},
       true,
       cat::thenIdentity(cat::setFrequency(Vfo::kA, 14'071'000) + cat::setMode(Mode::kCw)),
       1},
      {"the reports off: its answer", {}, false, kFence, 0},
      {"behind steps that await nothing: its answer", cat::sets(cat::stepUp(2)), true, kFence, 1},
      {"behind an exchange that a first report ended: its answer",
       cat::thenStatus(cat::selectFunction(Function::kVfoA)), true, kFence, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FenceRig r;
    r.radio.model.state().ai = c.reportsOn;
    if (c.before) {
      ASSERT_TRUE(r.exchange(*c.before));
    }
    const auto got = r.exchange(c.fence);
    ASSERT_TRUE(got);
    const LineRadio::Frame& end = r.radio.replies.back().at(c.endsAt);
    EXPECT_EQ(got->first.kind, Reply::Kind::kAnswer);
    EXPECT_EQ(got->second, end.at) << "ended at " << end.text;
    EXPECT_FALSE(r.rig.link.busy());
  }
}

TEST(LinkFence, TheOwedAnswerIsGivenToNobodyAndTheNextExchangeGetsItsOwnReply) {
  // The next exchange goes out as the fence ends, while the fence's answer is still on its way.
  struct Case {
    const char* name;
    cat::Query fence;
    Reply::Kind fenceEnds;
    cat::Query next;
    std::string nextReply;  ///< its text ("" for a fence that its report ends)
  } cases[] = {
      {"an identity query", kFence, Reply::Kind::kAnswer, cat::askIdentity(), "ID004;"},
      {"another fence", kFence, Reply::Kind::kAnswer,
       cat::thenIdentity(cat::setFrequency(Vfo::kA, 7'040'000)), ""},
      {"a frequency query", kFence, Reply::Kind::kAnswer, cat::askFrequency(Vfo::kA),
       "FA00014071000;"},
      {"an identity query after a set the radio rejects",
       cat::thenIdentity(cat::setFrequency(Vfo::kA, 144'000'000)), Reply::Kind::kRejected,
       cat::askIdentity(), "ID004;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FenceRig r;
    const auto fenced = r.exchange(c.fence);
    ASSERT_TRUE(fenced);
    EXPECT_EQ(fenced->first.kind, c.fenceEnds);
    ASSERT_EQ(r.radio.replies.back().back().text, "ID004;");
    ASSERT_LT(fenced->second, r.radio.replies.back().back().at) << "its answer still to come";
    const auto next = r.exchange(c.next);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->first.kind, Reply::Kind::kAnswer);
    EXPECT_EQ(next->first.text, c.nextReply);
    EXPECT_EQ(next->second, r.radio.replies.back().front().at) << "at its own first reply";
    EXPECT_EQ(r.rig.link.noiseCount(), 0);
    EXPECT_EQ(r.rig.port.writes.size(), 2u);
  }
}

TEST(LinkFence, AnOwedAnswerThatCannotComeAnyMoreIsForgotten) {
  // The fence's answer is lost, or comes damaged; after what happens meanwhile, an identity
  // query is answered by its own reply, and nothing was sent again.
  enum class Meanwhile { kNothing, kLaterReply, kRejection, kTimeOut, kPortLost };
  struct Case {
    const char* name;
    std::string owedComesAs;
    Meanwhile meanwhile;
  } cases[] = {
      {"damaged: taken for the owed one", "ID0x4;", Meanwhile::kNothing},
      {"lost, then a reply to a later command", "", Meanwhile::kLaterReply},
      {"lost, then a rejection of a later command", "", Meanwhile::kRejection},
      {"lost, then a time-out", "", Meanwhile::kTimeOut},
      {"lost, then the port lost", "", Meanwhile::kPortLost},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FenceRig r;
    r.radio.firstIdBecomes = c.owedComesAs;
    const auto fenced = r.exchange(kFence);
    ASSERT_TRUE(fenced);
    ASSERT_EQ(fenced->first.kind, Reply::Kind::kAnswer);
    std::size_t writes = 2;
    switch (c.meanwhile) {
      case Meanwhile::kNothing:
        writes = 2;
        break;
      case Meanwhile::kLaterReply:
        ASSERT_TRUE(r.exchange(cat::askFrequency(Vfo::kA)));
        writes = 3;
        break;
      case Meanwhile::kRejection:
        ASSERT_TRUE(r.exchange(cat::sets("MD9;")));
        writes = 3;
        break;
      case Meanwhile::kTimeOut: {
        r.radio.silent = true;
        bool timedOut = false;
        r.rig.link.start(cat::askFrequency(Vfo::kA), [&](const Reply& reply) {
          timedOut = reply.kind == Reply::Kind::kTimeout;
        });
        r.rig.link.timeOut();
        ASSERT_TRUE(timedOut);
        r.radio.silent = false;
        writes = 3;
        break;
      }
      case Meanwhile::kPortLost:
        r.rig.port.hangUp = true;
        r.rig.runStep([&] {
          while (r.rig.port.reopens == 0) r.rig.pump.wait();
        });
        break;
    }
    const auto identity = r.exchange(cat::askIdentity());
    ASSERT_TRUE(identity) << "its own answer was taken for the owed one";
    EXPECT_EQ(identity->first.text, "ID004;");
    EXPECT_EQ(identity->second, r.radio.replies.back().front().at);
    EXPECT_EQ(r.rig.port.writes.size(), writes);
  }
}

TEST(LinkFence, WhatComesBeforeTheOwedAnswerIsNeverTheNextExchangesOwn) {
  // A fence, and then exchanges in a row: none ends before its own first reply, whatever the
  // line did to the fence's replies or the radio sent by itself meanwhile.
  const cat::Query identity = cat::askIdentity();
  const std::vector<cat::Query> fences = {cat::thenIdentity(cat::setFrequency(Vfo::kA, 7'040'000)),
                                          cat::thenIdentity(cat::setFrequency(Vfo::kA, 7'050'000)),
                                          cat::thenIdentity(cat::setFrequency(Vfo::kA, 7'060'000))};
  std::string damagedReport = radiosim::RadioModel().statusReport();
  damagedReport[5] = 'x';
  struct Case {
    const char* name;
    std::optional<std::string> idBecomes, reportBecomes;
    bool panelReport;  ///< the radio reports a change at its controls as the fence goes out
    std::vector<cat::Query> next;
    std::string secondWrite;  ///< what went out after the fence
  } cases[] = {
      {"the owed answer's end lost, run into the next answer",
       "ID004",
       {},
       false,
       {identity},
       "ID;\r"},
      {"noise before the owed answer", "\x7f\x7fID004;", {}, false, {identity}, "ID;\r"},
      {"a report of the radio's own before the fence's",
       {},
       {},
       true,
       fences,
       "FA00007040000;ID;\r"},
      {"the fence's report damaged: only its answer is asked again",
       {},
       damagedReport,
       false,
       fences,
       "ID;\r"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FenceRig r;
    r.radio.firstIdBecomes = c.idBecomes;
    r.radio.firstReportBecomes = c.reportBecomes;
    std::optional<Reply> fenced;
    r.rig.link.start(kFence, [&](const Reply& reply) { fenced = reply; });
    if (c.panelReport) r.rig.port.deliver(r.radio.model.frontPanel(radiosim::Panel::kNextMode), 1);
    r.rig.runStep([&] {
      while (!fenced) r.rig.pump.wait();
    });
    ASSERT_TRUE(fenced);
    for (const cat::Query& q : c.next) {
      const auto next = r.exchange(q);
      ASSERT_TRUE(next) << q.command << " was never answered";
      EXPECT_EQ(next->first.kind, Reply::Kind::kAnswer) << q.command;
      // Not before its own first reply (a fence after damage ends at its answer, later).
      EXPECT_GE(next->second, r.radio.replies.back().front().at) << q.command << " ended early";
    }
    ASSERT_GE(r.rig.port.writes.size(), 2u);
    EXPECT_EQ(r.rig.port.writes[1], c.secondWrite);
  }
}

}  // namespace
}  // namespace pelta::testing
