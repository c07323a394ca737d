/*
 * Converts between hertz and megahertz text with integer arithmetic only, so no value is rounded
 * through floating point. Both directions treat the text as a whole part and six decimals, one
 * decimal step being one hertz.
 */
#include "memory/megahertz.h"

#include <cstdint>

namespace pelta {
namespace {

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

/// Decimal digits of a non-negative number, without the locale.
std::string digits(std::uint64_t n, std::size_t width) {
  std::string out;
  // The loop runs at least once, so 0 gives "0" rather than an empty string.
  do {
    out.insert(out.begin(), static_cast<char>('0' + n % 10));
    n /= 10;
  } while (n > 0);
  if (out.size() < width) out.insert(0, width - out.size(), '0');
  return out;
}

}  // namespace

std::string formatMhz(Hertz hz) {
  // Unsigned, so that the most negative value has a magnitude too.
  const std::uint64_t magnitude =
      hz < 0 ? 0 - static_cast<std::uint64_t>(hz) : static_cast<std::uint64_t>(hz);
  // -500000 splits into 0 and 500000 and gives "-0.500000"; the sign is added separately because
  // the whole part alone would lose it.
  return (hz < 0 ? "-" : "") + digits(magnitude / 1'000'000, 1) + "." +
         digits(magnitude % 1'000'000, 6);
}

MhzReading readMhz(std::string_view text) {
  using Outcome = MhzReading::Outcome;
  // Only the first point splits the text. A second one lands in `fraction` and fails the digit
  // check: "7.0.4" leaves "0.4".
  const std::size_t point = text.find('.');
  const std::string_view whole = text.substr(0, point);
  const std::string_view fraction =
      point == std::string_view::npos ? std::string_view{} : text.substr(point + 1);
  if (whole.empty() && fraction.empty()) return {};
  // Both parts are checked before any value is built, so "1000000x" is not a number rather than
  // too large.
  for (std::string_view part : {whole, fraction}) {
    for (char c : part) {
      if (!isDigit(c)) return {};
    }
  }
  Hertz mhz = 0;
  for (char c : whole) {
    mhz = mhz * 10 + (c - '0');
    // Tested after every digit, so `mhz` never passes 9,999,999 and long input cannot overflow.
    // Leading zeros do no harm.
    if (mhz >= 1'000'000) return {Outcome::kTooLarge};
  }
  Hertz fine = 0;
  for (std::size_t i = 0; i < fraction.size(); ++i) {
    if (i < 6) {
      fine = fine * 10 + (fraction[i] - '0');
    } else if (fraction[i] != '0') {
      return {Outcome::kSubHertz};
    }
  }
  // Scales a short fraction to hertz: "7.074" leaves `fine` at 74 after three digits, and three
  // more tens make it 74000.
  for (std::size_t i = fraction.size(); i < 6; ++i) fine *= 10;
  return {Outcome::kHertz, mhz * 1'000'000 + fine};
}

}  // namespace pelta
