// Frequencies as decimal megahertz text, exact to the hertz and the same under every locale.
#pragma once

#include <string>
#include <string_view>

#include "status/radio_status.h"

namespace pelta {

/// Megahertz with six decimals: 7074000 -> "7.074000", -500000 -> "-0.500000".
std::string formatMhz(Hertz hz);

/// How a megahertz text reads.
struct MhzReading {
  enum class Outcome {
    kHertz,      ///< `hertz` holds the value
    kNotNumber,  ///< not digits with at most one point
    kSubHertz,   ///< a non-zero digit past the sixth decimal
    kTooLarge,   ///< a million megahertz or more
  };
  Outcome outcome = Outcome::kNotNumber;
  Hertz hertz = 0;
};

/// Reads "7.074", "7", "7.", ".5", "007.074000" as exact hertz: digits and at most one point,
/// no sign, no exponent, no blanks. Zeros past the sixth decimal are allowed.
MhzReading readMhz(std::string_view text);

}  // namespace pelta
