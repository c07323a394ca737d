/*
 * Checks the restore plan with made-up channel contents instead of a radio. A table pairs what one
 * channel holds with what the file wants and lists the exact commands expected. Its test puts that
 * channel into an otherwise empty radio, plans the restore and compares the planned writes as
 * command text. Two more tests cover channels the file leaves out and the text form of channel
 * lists.
 */
#include "memory/restore_plan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cat/commands.h"

namespace pelta {
namespace {

using M = Mode;

// Leaves the transmit half unset. On 90-99 that stands for a half not read yet, which the plan
// takes as equal to the receive half.
MemoryChannel simplex(int number, Hertz hz, Mode mode, bool lockout = false) {
  return {number, {hz, mode}, lockout, std::nullopt};
}
// Sets the transmit half even when it equals the receive half or is zero hertz; zero hertz stands
// for a half that was read and found empty.
MemoryChannel split(int number, Hertz hz, Mode mode, Hertz txHz, Mode txMode,
                    bool lockout = false) {
  return {number, {hz, mode}, lockout, MemoryHalf{txHz, txMode}};
}

/// The radio as read: every channel empty (transmit halves known on 90-99) but `used`.
std::vector<MemoryChannel> radioHolding(const std::vector<MemoryChannel>& used) {
  // Built in number order, so that a channel's place in the list is its number, as planRestore()
  // needs.
  std::vector<MemoryChannel> radio;
  for (int n = 0; n < kMemoryChannelCount; ++n) {
    radio.push_back(
        {n,
         {},
         false,
         holdsTransmitHalf(n) ? std::optional<MemoryHalf>(MemoryHalf{}) : std::nullopt});
  }
  for (const MemoryChannel& c : used) radio[static_cast<std::size_t>(c.number)] = c;
  return radio;
}

// Goes through cat::memoryWrite(), so a case checks the text of the commands as well as the choice
// and order of the halves.
std::vector<std::string> commandsOf(const ChannelRestore& change) {
  std::vector<std::string> out;
  for (const cat::MemoryReply& w : change.writes) out.push_back(cat::memoryWrite(w));
  return out;
}

// Both channels of a case must have the same number: the radio's is placed by its own number and
// looked up by the file's.
struct PlanCase {
  const char* what;
  MemoryChannel radio;  ///< what the radio holds on the file's channel
  MemoryChannel file;
  std::vector<std::string> writes;  ///< none: the channel counts as unchanged
};

// In the expected text the digit after MW is the half, 0 for receive and 1 for transmit. Then come
// two digits of channel, eleven of frequency in hertz, one of mode and one of lockout: 05
// 00007074000 2 1 is channel 5 on 7074000 Hz in USB, locked out.
const PlanCase kPlanCases[] = {
    {"same channel", simplex(5, 7074000, M::kUsb), simplex(5, 7074000, M::kUsb), {}},
    {"other frequency",
     simplex(5, 7074000, M::kUsb),
     simplex(5, 7075000, M::kUsb),
     {"MW0 050000707500020    ;"}},
    {"other mode",
     simplex(5, 7074000, M::kUsb),
     simplex(5, 7074000, M::kLsb),
     {"MW0 050000707400010    ;"}},
    {"lockout alone",
     simplex(5, 7074000, M::kUsb),
     simplex(5, 7074000, M::kUsb, true),
     {"MW0 050000707400021    ;"}},
    {"empty channel stored",
     simplex(12, 0, M::kNone),
     simplex(12, 3700000, M::kLsb),
     {"MW0 120000370000010    ;"}},
    {"a mode digit of no mode is rewritten",
     simplex(5, 7074000, M::kNone),
     simplex(5, 7074000, M::kUsb),
     {"MW0 050000707400020    ;"}},
    {"split: same on both halves",
     split(95, 14195000, M::kUsb, 14295000, M::kCw),
     split(95, 14195000, M::kUsb, 14295000, M::kCw),
     {}},
    {"simplex 90-99 stored: one write sets both halves",
     split(95, 0, M::kNone, 0, M::kNone),
     split(95, 14195000, M::kUsb, 14195000, M::kUsb),
     {"MW0 950001419500020    ;"}},
    {"split stored: receive, then transmit",
     split(95, 0, M::kNone, 0, M::kNone),
     split(95, 14195000, M::kUsb, 14295000, M::kCw),
     {"MW0 950001419500020    ;", "MW1 950001429500030    ;"}},
    {"transmit mode alone",
     split(95, 14195000, M::kUsb, 14195000, M::kUsb),
     split(95, 14195000, M::kUsb, 14195000, M::kFsk),
     {"MW1 950001419500060    ;"}},
    {"split made simplex: the transmit half alone",
     split(95, 14195000, M::kUsb, 14295000, M::kCw),
     split(95, 14195000, M::kUsb, 14195000, M::kUsb),
     {"MW1 950001419500020    ;"}},
    {"lockout of a split channel: both halves again",
     split(99, 28500000, M::kFm, 29500000, M::kFm),
     split(99, 28500000, M::kFm, 29500000, M::kFm, true),
     {"MW0 990002850000041    ;", "MW1 990002950000041    ;"}},
    {"receive half alone stored: equals a simplex row",
     split(96, 14074000, M::kUsb, 0, M::kNone),
     split(96, 14074000, M::kUsb, 14074000, M::kUsb),
     {}},
    {"receive half alone stored, the file splits: the transmit half alone",
     split(96, 14074000, M::kUsb, 0, M::kNone),
     split(96, 14074000, M::kUsb, 14174000, M::kCw),
     {"MW1 960001417400030    ;"}},
    {"transmit half not read: taken as the receive half",
     simplex(91, 21074000, M::kUsb),
     split(91, 21074000, M::kUsb, 21074000, M::kUsb),
     {}},
    // An empty channel of the file (a backup names them): zero hertz with mode digit 0.
    {"a channel emptied, its lockout too",
     simplex(5, 7074000, M::kUsb, true),
     simplex(5, 0, M::kNone),
     {"MW0 050000000000000    ;"}},
    {"a split channel emptied by its receive half",
     split(95, 14195000, M::kUsb, 14295000, M::kCw, true),
     simplex(95, 0, M::kNone),
     {"MW0 950000000000000    ;"}},
    {"empty already", simplex(5, 0, M::kNone), simplex(5, 0, M::kNone), {}},
    {"an empty receive half is an empty channel, whatever its transmit half",
     split(95, 0, M::kNone, 14295000, M::kCw),
     simplex(95, 0, M::kNone),
     {}},
    {"a channel off the 10 Hz step, as the radio holds it",
     split(92, 14000092, M::kUsb, 14100092, M::kCw),
     split(92, 14000092, M::kUsb, 14100092, M::kCw),
     {}},
};

TEST(RestorePlanTest, WritesOnlyWhatDiffers) {
  for (const PlanCase& c : kPlanCases) {
    SCOPED_TRACE(c.what);
    const RestorePlan plan = planRestore(radioHolding({c.radio}), std::vector{c.file});
    // An empty channel the radio holds empty is told apart from the unchanged ones.
    const std::vector<int>& kept = c.file.empty() ? plan.keptEmpty : plan.unchanged;
    // The list that must stay empty in this case, so a channel sorted into the wrong one fails the
    // test.
    const std::vector<int>& other = c.file.empty() ? plan.unchanged : plan.keptEmpty;
    EXPECT_TRUE(other.empty());
    if (c.writes.empty()) {
      EXPECT_TRUE(plan.changes.empty());
      EXPECT_EQ(kept, std::vector{c.file.number});
      continue;
    }
    EXPECT_TRUE(kept.empty());
    ASSERT_EQ(plan.changes.size(), 1u);
    EXPECT_EQ(plan.changes[0].wanted, c.file);
    EXPECT_EQ(commandsOf(plan.changes[0]), c.writes);
  }
}

TEST(RestorePlanTest, ChannelsTheFileDoesNotNameAreLeftAlone) {
  const auto radio = radioHolding(
      {simplex(1, 3700000, M::kLsb), simplex(2, 7074000, M::kUsb), simplex(3, 10106000, M::kCw)});
  // Channel 1 is used in the radio but not named here, so it may not turn up in the plan. Channel
  // 40 is empty in the radio, so storing it counts as a change.
  const std::vector<MemoryChannel> file{simplex(2, 7074000, M::kUsb), simplex(3, 10110000, M::kCw),
                                        simplex(40, 14074000, M::kUsb)};
  const RestorePlan plan = planRestore(radio, file);
  EXPECT_EQ(plan.unchanged, std::vector{2});
  ASSERT_EQ(plan.changes.size(), 2u);
  EXPECT_EQ(plan.changes[0].wanted.number, 3);
  EXPECT_EQ(plan.changes[1].wanted.number, 40);
}

TEST(RestorePlanTest, ChannelListsJoinRuns) {
  EXPECT_EQ(channelList({}), "");
  EXPECT_EQ(channelList({7}), "07");
  // 5 and 99 have no neighbours and are written without a dash; 99 also ends the list, where there
  // is no next number to compare.
  EXPECT_EQ(channelList({0, 1, 2, 5, 7, 8, 99}), "00-02 05 07-08 99");
}

}  // namespace
}  // namespace pelta
