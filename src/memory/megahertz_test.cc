/*
 * Pins both conversions: a table of texts with the outcome each must read as, and a set of hertz
 * values with their exact text. The edges covered are the largest readable value, digits finer
 * than a hertz, malformed text and the most negative number.
 */
#include "memory/megahertz.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <limits>

namespace pelta {
namespace {

using Outcome = MhzReading::Outcome;

// "7.0740001" fails on its seventh decimal, while "29.99999900" passes because its extra digits
// are zeros. The 23-digit number would overflow 64 bits if reading did not stop at the limit.
TEST(MegahertzTest, ReadsDecimalTextAsExactHertz) {
  struct Case {
    const char* text;
    Outcome outcome;
    Hertz hertz;
  };
  const Case cases[] = {
      {"7.074", Outcome::kHertz, 7'074'000},  // 7.074 is no exact binary fraction
      {"14.070150", Outcome::kHertz, 14'070'150},
      {"0.1", Outcome::kHertz, 100'000},
      {".5", Outcome::kHertz, 500'000},
      {"7.", Outcome::kHertz, 7'000'000},
      {"145", Outcome::kHertz, 145'000'000},
      {"007.000001", Outcome::kHertz, 7'000'001},
      {"29.99999900", Outcome::kHertz, 29'999'999},  // zeros past the hertz change nothing
      {"999999.999999", Outcome::kHertz, 999'999'999'999},
      {"7.0740001", Outcome::kSubHertz, 0},
      {"1000000", Outcome::kTooLarge, 0},
      {"99999999999999999999999", Outcome::kTooLarge, 0},
      {"", Outcome::kNotNumber, 0},
      {".", Outcome::kNotNumber, 0},
      {"7,074", Outcome::kNotNumber, 0},
      {"7.0.4", Outcome::kNotNumber, 0},
      {"-7", Outcome::kNotNumber, 0},
      {"+7", Outcome::kNotNumber, 0},
      {"7e6", Outcome::kNotNumber, 0},
      {"7 .0", Outcome::kNotNumber, 0},
      {"7 MHz", Outcome::kNotNumber, 0},
  };
  for (const Case& c : cases) {
    const MhzReading reading = readMhz(c.text);
    EXPECT_EQ(reading.outcome, c.outcome) << c.text;
    // The value is compared only for a successful reading; for the others the outcome is what
    // counts.
    if (c.outcome == Outcome::kHertz) {
      EXPECT_EQ(reading.hertz, c.hertz) << c.text;
    }
  }
}

TEST(MegahertzTest, FormatsSixDecimalsWhateverTheLocale) {
  // Under a comma locale (where one is installed) printf("%f") would write "7,074000".
  std::setlocale(LC_ALL, "de_DE.UTF-8");
  // If the locale is not installed, setlocale() changes nothing and these checks run under the
  // current one.
  EXPECT_EQ(formatMhz(7'074'000), "7.074000");
  EXPECT_EQ(formatMhz(0), "0.000000");
  EXPECT_EQ(formatMhz(439'999'990), "439.999990");
  // A single hertz needs five padding zeros after the point.
  EXPECT_EQ(formatMhz(1), "0.000001");
  EXPECT_EQ(formatMhz(-500'000), "-0.500000");
  // This magnitude is one more than the largest positive value, so negating it as a signed number
  // would overflow.
  EXPECT_EQ(formatMhz(std::numeric_limits<Hertz>::min()), "-9223372036854.775808");
  // The locale belongs to the whole process, so it is put back for the tests that follow.
  std::setlocale(LC_ALL, "C");
}

}  // namespace
}  // namespace pelta
