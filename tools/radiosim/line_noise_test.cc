#include "radiosim/line_noise.h"

#include <gtest/gtest.h>

#include <bit>
#include <set>

namespace radiosim {
namespace {

// Every case sends `count` copies of one byte, so each byte that comes out can be checked on its
// own: it is the byte sent, or the byte sent with exactly one bit flipped.
struct NoiseCase {
  const char* name;
  double probability;
  unsigned char byte;
  std::size_t count;
  double minRate;  ///< Bounds on the damaged share (flipped + lost); the seed fixes the draw.
  double maxRate;
};

class LineNoiseTest : public ::testing::TestWithParam<NoiseCase> {
 protected:
  static constexpr std::uint64_t kSeed = 1;
};

TEST_P(LineNoiseTest, DamagedBytesAreOneBitOffOrLost) {
  const NoiseCase& c = GetParam();
  NoiseGenerator generator(kSeed);
  NoiseCounts counts;
  const std::string sent(c.count, static_cast<char>(c.byte));
  const std::string got = damage(sent, c.probability, generator, &counts);

  EXPECT_EQ(got.size() + counts.lost, sent.size());
  std::size_t changed = 0;
  std::set<int> bitsFlipped;
  for (const char g : got) {
    const unsigned diff = static_cast<unsigned char>(g) ^ c.byte;
    ASSERT_LE(std::popcount(diff), 1) << static_cast<int>(static_cast<unsigned char>(g));
    if (diff) {
      ++changed;
      bitsFlipped.insert(std::countr_zero(diff));
    }
  }
  EXPECT_EQ(changed, counts.flipped);
  const double rate = c.count ? static_cast<double>(counts.flipped + counts.lost) / c.count : 0.0;
  EXPECT_GE(rate, c.minRate);
  EXPECT_LE(rate, c.maxRate);
  if (counts.flipped + counts.lost >= 1000) {
    // Enough damage to see both kinds about equally, and every bit position hit.
    const double lostShare = static_cast<double>(counts.lost) / (counts.flipped + counts.lost);
    EXPECT_GT(lostShare, 0.45);
    EXPECT_LT(lostShare, 0.55);
    EXPECT_EQ(bitsFlipped.size(), 8u);
  }
}

INSTANTIATE_TEST_SUITE_P(Rates, LineNoiseTest,
                         ::testing::Values(NoiseCase{"None", 0.0, ';', 10000, 0.0, 0.0},
                                           NoiseCase{"Every", 1.0, 0x00, 4000, 1.0, 1.0},
                                           NoiseCase{"EveryHighBits", 1.0, 0xff, 4000, 1.0, 1.0},
                                           NoiseCase{"Tenth", 0.1, ';', 40000, 0.09, 0.11},
                                           NoiseCase{"Rare", 0.001, 'I', 100000, 0.0005, 0.0015},
                                           NoiseCase{"Empty", 1.0, 'x', 0, 0.0, 0.0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LineNoise, SameSeedSameDamageOtherSeedOther) {
  const std::string report = "IF00014200000     +000000 0002000    ;";
  auto run = [&](std::uint64_t seed) {
    NoiseGenerator generator(seed);
    std::string out;
    for (int i = 0; i < 50; ++i) out += damage(report, 0.05, generator);
    return out;
  };
  EXPECT_EQ(run(1), run(1));
  EXPECT_NE(run(1), run(2));
  EXPECT_NE(run(1).find(report), std::string::npos);  // most reports get through whole
}

TEST(LineNoise, CallsContinueTheGeneratorsStream) {
  const std::string bytes = "FA00014200000;ID004;IF00014200000     +000000 0002000    ;";
  NoiseGenerator whole(9);
  NoiseGenerator piecewise(9);
  std::string split;
  for (char c : bytes) split += damage(std::string_view(&c, 1), 0.3, piecewise);
  EXPECT_EQ(split, damage(bytes, 0.3, whole));
}

}  // namespace
}  // namespace radiosim
