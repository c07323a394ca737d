#include "radiosim/output_schedule.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace radiosim {
namespace {

/// When each byte of `reply`, queued at 0, goes out when take() is called `late` after each due
/// time.
std::vector<Micros> sendTimes(const std::string& reply, Micros late) {
  OutputSchedule schedule({.pace = true});
  schedule.queue(reply, 0);
  std::vector<Micros> sent;
  while (std::optional<Micros> due = schedule.nextDue()) {
    const Micros now = *due + late;
    EXPECT_EQ(schedule.take(now).size(), 1u);
    sent.push_back(now);
  }
  return sent;
}

struct PaceCase {
  const char* name;
  Micros late;  ///< How long after each due time the sender gets to send.
};

class PaceTest : public ::testing::TestWithParam<PaceCase> {};

TEST_P(PaceTest, ReplyEndsWhereTheLineSaysHoweverLateEachByteIsSent) {
  const std::string reply(38, 'x');
  const std::vector<Micros> sent = sendTimes(reply, GetParam().late);
  ASSERT_EQ(sent.size(), reply.size());
  // Byte k leaves k character times (k * 11 / 4800 s, rounded up) after the first, plus this
  // byte's own lateness only: lateness does not add up over the reply.
  for (std::size_t k = 0; k < sent.size(); ++k) {
    const Micros line = (static_cast<Micros>(k) * 11'000'000 + 4799) / 4800;
    EXPECT_EQ(sent[k] - sent[0], line) << "byte " << k;
  }
}

INSTANTIATE_TEST_SUITE_P(Late, PaceTest,
                         ::testing::Values(PaceCase{"OnTime", 0}, PaceCase{"Late100us", 100},
                                           PaceCase{"LateJustUnderACharacter",
                                                    kCharTimeMicros - 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Pace, LineIdleForACharacterOrMoreStartsAgainFromNow) {
  OutputSchedule schedule({.pace = true});
  schedule.queue("ab", 0);
  ASSERT_EQ(schedule.take(0), "a");
  // The sender comes back long after the line went free: the next byte goes at once, and the
  // one after it a full character time later, never in a burst.
  const Micros back = 10 * kCharTimeMicros;
  ASSERT_EQ(schedule.take(back), "b");
  schedule.queue("c", back);
  EXPECT_EQ(schedule.nextDue(), back + (11'000'000 + 4799) / 4800);
}

TEST(Pace, ByteNotWrittenLeavesTheLineFree) {
  OutputSchedule schedule({.pace = true});
  schedule.queue("ab", 0);
  const std::string first = schedule.take(0);
  schedule.putBack(first);
  EXPECT_EQ(schedule.nextDue(), 0);
  EXPECT_EQ(schedule.take(0), "a");
}

}  // namespace
}  // namespace radiosim
