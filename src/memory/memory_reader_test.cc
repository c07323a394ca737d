#include "memory/memory_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cat/commands.h"
#include "radiosim/radio_model.h"

namespace pelta {
namespace {

/// The reader against the simulated radio: each request fed to the model, its answer handed
/// back, as the link does. `answer` may turn the reply into a time-out or a rejection.
struct Bench {
  MemoryStore store;
  MemoryReader reader{store};
  radiosim::RadioModel radio;
  std::vector<std::string> sent;

  Bench() {
    auto& s = radio.state();
    s.memory[0] = {true, 1840000, radiosim::kLsb, false};
    s.memory[17] = {true, 7074000, radiosim::kUsb, true};
    s.memory[90] = {true, 14074000, radiosim::kUsb, false};
    s.transmit[0] = {true, 14174000, radiosim::kCw, false};
    s.memory[99] = {true, 28074000, radiosim::kFm, true};
    s.transmit[9] = s.memory[99];
  }
  /// Serves queries until the reader has none; the n-th (from 0) gets `kind` instead of its
  /// answer when n == at.
  int run(int at = -1, Reply::Kind kind = Reply::Kind::kAnswer) {
    int n = 0;
    while (auto r = reader.next()) {
      EXPECT_FALSE(reader.next()) << "one query at a time";
      sent.push_back(r->query.command);
      const std::string answer = radio.feed(r->query.command);
      r->done(n == at ? Reply{kind, ""} : Reply{Reply::Kind::kAnswer, answer});
      ++n;
    }
    return n;
  }
  void expectAllAsRadio() {
    const auto& s = radio.state();
    for (int c = 0; c < kMemoryChannelCount; ++c) {
      SCOPED_TRACE(c);
      ASSERT_TRUE(store.known(c));
      const MemoryChannel& m = store.channel(c);
      EXPECT_EQ(m.receive.frequency, s.memory[c].used ? s.memory[c].hz : 0);
      EXPECT_EQ(static_cast<int>(m.receive.mode), s.memory[c].used ? s.memory[c].mode : 0);
      EXPECT_EQ(m.lockout, s.memory[c].lockout);
      if (holdsTransmitHalf(c)) {
        EXPECT_EQ(m.transmit->frequency, s.transmit[c - 90].used ? s.transmit[c - 90].hz : 0);
      }
    }
  }
};

TEST(MemoryReader, ReadsEveryHalfOnceInChannelOrderThenRests) {
  Bench b;
  EXPECT_FALSE(b.reader.next()) << "nothing before start";
  b.reader.start();
  EXPECT_EQ(b.run(), kMemoryHalfCount);
  EXPECT_EQ(b.sent[0], cat::memoryRead(0));
  EXPECT_EQ(b.sent[90], cat::memoryRead(90));
  EXPECT_EQ(b.sent[91], cat::memoryRead(90, true));
  EXPECT_EQ(b.sent.back(), cat::memoryRead(99, true));
  b.expectAllAsRadio();
  EXPECT_EQ(b.reader.done(), MemoryReader::total());
  EXPECT_FALSE(b.reader.reading());

  b.reader.start();  // all known: reopening costs nothing
  EXPECT_EQ(b.run(), 0);
}

TEST(MemoryReader, ATimeOutStopsTheReadAndStartGoesOnWhereItStopped) {
  Bench b;
  b.reader.start();
  EXPECT_EQ(b.run(40, Reply::Kind::kTimeout), 41);
  EXPECT_TRUE(b.reader.stopped());
  EXPECT_EQ(b.reader.done(), 40);
  b.sent.clear();
  b.reader.start();
  EXPECT_FALSE(b.reader.stopped());
  EXPECT_EQ(b.run(), kMemoryHalfCount - 40);
  EXPECT_EQ(b.sent[0], cat::memoryRead(40));
  b.expectAllAsRadio();
}

TEST(MemoryReader, ARejectedQueryLeavesItsHalfUnreadAndTheReadGoesOn) {
  Bench b;
  b.reader.start();
  EXPECT_EQ(b.run(5, Reply::Kind::kRejected), kMemoryHalfCount);
  EXPECT_FALSE(b.reader.stopped());
  EXPECT_FALSE(b.store.known(5));
  EXPECT_EQ(b.reader.done(), kMemoryChannelCount - 1);
}

TEST(MemoryReader, AReadBackComesFirstAndShowsWhatTheRadioHolds) {
  Bench b;
  b.reader.start();
  b.run(20, Reply::Kind::kTimeout);
  // A split store on 93 while the read has stopped: the radio took the receive half only.
  b.radio.feed(cat::memoryWrite({.channel = 93, .frequency = 3573000, .mode = Mode::kUsb}));
  b.sent.clear();
  b.reader.readBack(93);
  EXPECT_EQ(b.run(), 2);
  EXPECT_EQ(b.sent, (std::vector<std::string>{cat::memoryRead(93), cat::memoryRead(93, true)}));
  EXPECT_EQ(b.store.channel(93).transmit, (MemoryHalf{3573000, Mode::kUsb}));

  // During a read, the read-back goes before the rest, and the channel is not read twice.
  b.reader.start();
  b.sent.clear();
  auto first = b.reader.next();
  b.reader.readBack(17);
  first->done({Reply::Kind::kAnswer, b.radio.feed(first->query.command)});
  b.run();
  EXPECT_EQ(b.sent[0], cat::memoryRead(17));
  EXPECT_EQ(std::count(b.sent.begin(), b.sent.end(), cat::memoryRead(17)), 1);
  b.expectAllAsRadio();
}

TEST(MemoryReader, ReadAgainForgetsAndReadsEveryHalf) {
  Bench b;
  b.reader.start();
  b.run();
  b.radio.state().memory[0].hz = 1850000;  // changed at the radio's own keys
  b.reader.readAgain();
  EXPECT_EQ(b.reader.done(), 0);
  EXPECT_EQ(b.run(), kMemoryHalfCount);
  EXPECT_EQ(b.store.channel(0).receive.frequency, 1850000);
}

}  // namespace
}  // namespace pelta

namespace pelta {
namespace {

TEST(FeedStore, AMemoryAnswerFillsTheStoreAndStillReachesItsAsker) {
  const std::string answer =
      "MR0 0500021300000"
      "10    ;";  // channel 5, 21.300 MHz
  struct Case {
    cat::Query query;
    Reply::Kind kind;
    bool stored;
  } cases[] = {{cat::askMemory(5), Reply::Kind::kAnswer, true},
               {cat::askMemory(95, true), Reply::Kind::kAnswer, true},
               {cat::askMemory(5), Reply::Kind::kTimeout, false},
               {cat::askFrequency(Vfo::kA), Reply::Kind::kAnswer, false},
               {cat::askStatus(), Reply::Kind::kAnswer, false}};
  for (const Case& c : cases) {
    MemoryStore store;
    int asked = 0;
    RadioRequest fed{.query = c.query, .done = [&](const Reply& r) {
                       EXPECT_EQ(r.text, answer);
                       ++asked;
                     }};
    feedStore(store, fed);
    EXPECT_EQ(fed.query.command, c.query.command);
    fed.done(Reply{c.kind, answer});
    EXPECT_EQ(asked, 1) << c.query.command;
    EXPECT_EQ(store.receiveKnown(5), c.stored) << c.query.command;
    if (c.stored) {
      EXPECT_EQ(store.channel(5).receive.frequency, 21300000);
    }
  }
}

TEST(MemoryReaderNoiseTest, AnAnswerForAnotherHalfIsAskedAgain) {
  Bench b;
  b.reader.readBack(17);
  // The first answer names channel 00 (a late answer, or noise that still parsed).
  auto first = b.reader.next();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->query.command, "MR0017;");
  first->done(Reply{Reply::Kind::kAnswer, b.radio.feed("MR0000;")});
  EXPECT_FALSE(b.store.receiveKnown(0)) << "another channel's answer is not taken";
  EXPECT_FALSE(b.store.receiveKnown(17));
  auto again = b.reader.next();
  ASSERT_TRUE(again);
  EXPECT_EQ(again->query.command, "MR0017;");
  again->done(Reply{Reply::Kind::kAnswer, b.radio.feed("MR0017;")});
  EXPECT_EQ(b.store.channel(17).receive.frequency, 7074000);
  // The transmit half asked; the receive half's answer is noise as well.
  b.reader.readBack(90);
  b.reader.next()->done(Reply{Reply::Kind::kAnswer, b.radio.feed("MR0090;")});
  auto transmit = b.reader.next();
  ASSERT_TRUE(transmit);
  EXPECT_EQ(transmit->query.command, "MR1090;");
  transmit->done(Reply{Reply::Kind::kAnswer, b.radio.feed("MR0090;")});
  EXPECT_FALSE(b.store.transmitKnown(90));
  EXPECT_EQ(b.reader.next()->query.command, "MR1090;");
}

TEST(MemoryReaderNoiseTest, AHalfAlwaysAnsweredForAnotherIsLeftUnreadAndTheReadGoesOn) {
  Bench b;
  b.reader.readBack(17);
  b.reader.readBack(18);
  std::vector<std::string> asked;
  while (auto r = b.reader.next()) {
    asked.push_back(r->query.command);
    // Channel 17 is always answered as channel 00; channel 18 as itself.
    r->done(Reply{
        Reply::Kind::kAnswer,
        b.radio.feed(r->query.command == "MR0017;" ? std::string("MR0000;") : r->query.command)});
    ASSERT_LT(asked.size(), 10u) << "asked for ever";
  }
  // Read back last asked first; 17 asked again twice, then left.
  EXPECT_EQ(asked, (std::vector<std::string>{"MR0018;", "MR0017;", "MR0017;", "MR0017;"}));
  EXPECT_FALSE(b.store.receiveKnown(17));
  EXPECT_TRUE(b.store.receiveKnown(18));
}

}  // namespace
}  // namespace pelta
