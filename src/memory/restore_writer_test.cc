#include "memory/restore_writer.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "cat/commands.h"
#include "radiosim/radio_model.h"

namespace pelta {
namespace {

/// The writer against the simulated radio, each request fed to the model as the link does.
/// `drops` says which MW commands (counted from 0) the radio loses, keeping its old contents;
/// `silentAfter` is how many requests it answers before it falls silent.
struct Bench {
  radiosim::RadioModel radio;
  MemoryStore store;
  std::vector<std::string> sent;

  explicit Bench(std::vector<MemoryChannel> wanted) {
    radio.state().memory[5] = {true, 7074000, radiosim::kUsb, false};
    // The store holds what the radio held, as the read before the plan left it.
    for (int c = 0; c < kMemoryChannelCount; ++c) {
      store.take(cat::decodeMemory(radio.feed(cat::memoryRead(c))));
      if (holdsTransmitHalf(c)) store.take(cat::decodeMemory(radio.feed(cat::memoryRead(c, true))));
    }
    std::vector<MemoryChannel> present;
    for (int c = 0; c < kMemoryChannelCount; ++c) present.push_back(store.channel(c));
    plan = planRestore(present, wanted).changes;
  }
  void run(
      const std::function<bool(int)>& drops = [](int) { return false; }, int silentAfter = 1000) {
    RestoreWriter writer(plan, store);
    int n = 0, writes = 0;
    while (auto r = writer.next()) {
      EXPECT_FALSE(writer.next()) << "one request at a time";
      sent.push_back(r->query.command);
      const bool write = r->query.command.starts_with("MW");
      std::string answer;
      if (!write || !drops(writes++)) answer = radio.feed(r->query.command);
      if (n++ >= silentAfter) {
        r->done(Reply{Reply::Kind::kTimeout, ""});
      } else {
        r->done(Reply{Reply::Kind::kAnswer, answer});
      }
    }
    EXPECT_FALSE(writer.writing() && !writer.stopped());
    written = writer.written();
    verified = writer.verified();
    stopped = writer.stopped();
    for (const MemoryChannel& c : writer.failed()) failed.push_back(c.number);
  }

  std::vector<ChannelRestore> plan;
  std::vector<int> written, verified, failed;
  bool stopped = false;
};

const std::vector<MemoryChannel> kWanted = {
    {5, {7075000, Mode::kUsb}, false, std::nullopt},
    {95, {14195000, Mode::kUsb}, true, MemoryHalf{14295000, Mode::kCw}},
};

TEST(RestoreWriterTest, EachChannelIsWrittenThenReadBack) {
  Bench b(kWanted);
  b.run();
  EXPECT_EQ(b.sent, (std::vector<std::string>{"MW0 050000707500020    ;", "MR0005;",
                                              "MW0 950001419500021    ;",
                                              "MW1 950001429500031    ;", "MR0095;", "MR1095;"}));
  EXPECT_EQ(b.verified, (std::vector{5, 95}));
  EXPECT_EQ(b.written, (std::vector{5, 95}));
  EXPECT_TRUE(b.failed.empty());
  EXPECT_EQ(b.store.channel(95), kWanted[1]);  // the store holds what was read back
}

TEST(RestoreWriterTest, AChannelThatDoesNotTakeIsWrittenOnceMoreThenReported) {
  Bench b(kWanted);
  b.run([](int n) { return n > 0; });  // the first MW is stored, every one after it lost
  // 95's receive write lost: both halves are written again, and after that it is reported.
  EXPECT_EQ(b.sent,
            (std::vector<std::string>{
                "MW0 050000707500020    ;", "MR0005;",  //
                "MW0 950001419500021    ;", "MW1 950001429500031    ;", "MR0095;",
                "MR1095;",  //
                "MW0 950001419500021    ;", "MW1 950001429500031    ;", "MR0095;", "MR1095;"}));
  EXPECT_EQ(b.verified, std::vector{5});
  EXPECT_EQ(b.failed, std::vector{95});
}

TEST(RestoreWriterTest, ASecondWriteThatTakesCounts) {
  Bench b(kWanted);
  b.run([](int n) { return n == 2; });  // 95's transmit half takes the second time
  EXPECT_EQ(b.sent.back(), "MR1095;");
  EXPECT_EQ(b.sent[6], "MW1 950001429500031    ;");  // only the half that differs, again
  EXPECT_EQ(b.verified, (std::vector{5, 95}));
  EXPECT_TRUE(b.failed.empty());
}

TEST(RestoreWriterTest, ASilentRadioStopsTheWritesAndSaysWhatWentOut) {
  Bench b(kWanted);
  b.run([](int) { return false; }, /*silentAfter=*/3);  // the read-back of 95 times out
  EXPECT_TRUE(b.stopped);
  EXPECT_EQ(b.written, (std::vector{5, 95}));
  EXPECT_EQ(b.verified, std::vector{5});
  EXPECT_EQ(b.sent.size(), 5u);  // nothing after the time-out
}

}  // namespace
}  // namespace pelta

namespace pelta {
namespace {

/// Answers each request of `writer` from `radio` until `stopAt` requests have gone, then calls
/// `between` once, and goes on to the end. The commands sent.
std::vector<std::string> drive(RestoreWriter& writer, radiosim::RadioModel& radio,
                               std::size_t stopAt, const std::function<void()>& between,
                               const std::function<std::string(const std::string&)>& answer = {}) {
  std::vector<std::string> sent;
  while (auto r = writer.next()) {
    sent.push_back(r->query.command);
    const std::string reply = answer ? answer(r->query.command) : radio.feed(r->query.command);
    r->done(Reply{Reply::Kind::kAnswer, reply});
    if (sent.size() == stopAt) between();
  }
  return sent;
}

const std::vector<MemoryChannel> kThree = {
    {10, {7000000, Mode::kUsb}, false, std::nullopt},
    {11, {7100000, Mode::kUsb}, false, std::nullopt},
    {12, {7200000, Mode::kUsb}, false, std::nullopt},
};

TEST(RestoreWriterTest, StoppedMidChannelFinishesThatChannelAndWritesNoOther) {
  Bench b(kThree);
  RestoreWriter writer(b.plan, b.store);
  // Asked to stop after 11's write went out, before its read-back: 11 is read back, 12 is not
  // begun.
  const auto sent = drive(writer, b.radio, 3, [&] { writer.stopAfterChannel(); });
  EXPECT_EQ(sent, (std::vector<std::string>{"MW0 100000700000020    ;", "MR0010;",
                                            "MW0 110000710000020    ;", "MR0011;"}));
  EXPECT_EQ(writer.verified(), (std::vector{10, 11}));
  EXPECT_TRUE(writer.cut());
  EXPECT_FALSE(writer.writing());
}

TEST(RestoreWriterTest, StoppedBetweenTwoChannelsWritesNoMore) {
  Bench b(kThree);
  RestoreWriter writer(b.plan, b.store);
  const auto sent = drive(writer, b.radio, 2, [&] { writer.stopAfterChannel(); });
  EXPECT_EQ(sent.size(), 2u);
  EXPECT_EQ(writer.written(), std::vector{10});
  EXPECT_TRUE(writer.cut());
}

TEST(RestoreWriterTest, AReadBackAnsweredForAnotherChannelIsAskedAgain) {
  Bench b({kThree[0]});
  RestoreWriter writer(b.plan, b.store);
  int reads = 0;
  const auto sent = drive(
      writer, b.radio, 0, [] {},
      [&](const std::string& command) {
        // The first read-back is answered for channel 05, as a late answer would be.
        if (command.starts_with("MR") && reads++ == 0) return b.radio.feed("MR0005;");
        return b.radio.feed(command);
      });
  EXPECT_EQ(sent, (std::vector<std::string>{"MW0 100000700000020    ;", "MR0010;", "MR0010;"}));
  EXPECT_EQ(writer.verified(), std::vector{10});
  EXPECT_EQ(b.store.channel(5).receive.frequency, 7074000) << "05 as it was read";
}

TEST(RestoreWriterTest, AReadBackAlwaysAnsweredForAnotherChannelEndsAsNotReadBack) {
  Bench b({kThree[0]});
  RestoreWriter writer(b.plan, b.store);
  // A radio that answers every read-back of channel 10 for channel 05: the load must not be held
  // for ever; the channel is written but not read back as wanted.
  const auto sent = drive(
      writer, b.radio, 0, [] {},
      [&](const std::string& command) {
        return b.radio.feed(command.starts_with("MR") ? std::string("MR0005;") : command);
      });
  // Asked again twice; then, as for a channel that reads back otherwise, written once more.
  const std::vector<std::string> once{"MW0 100000700000020    ;", "MR0010;", "MR0010;", "MR0010;"};
  std::vector<std::string> twice = once;
  twice.insert(twice.end(), once.begin(), once.end());
  EXPECT_EQ(sent, twice);
  EXPECT_FALSE(writer.writing());
  EXPECT_EQ(writer.written(), std::vector{10});
  EXPECT_TRUE(writer.verified().empty());
}

}  // namespace
}  // namespace pelta
