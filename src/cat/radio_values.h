// The radio's values in typed form: frequencies, modes, the selected function, a VFO. The CAT
// texts are made from them and read into them in cat/, and nowhere else.
#pragma once

#include <cstdint>

namespace pelta {

/// A frequency or an offset in hertz.
using Hertz = std::int64_t;

/// The radio's mode numbers, as the MD command and the replies give them.
enum class Mode : std::uint8_t {
  kNone = 0,  ///< a digit the table does not name ("0", "8", "9"): shown as "???"
  kLsb = 1,
  kUsb = 2,
  kCw = 3,
  kFm = 4,
  kAm = 5,
  kFsk = 6,
  kCwn = 7,
};

/// The mode a digit of a reply names; kNone for a digit outside 1 to 7.
constexpr Mode modeFromDigit(int digit) {
  return digit >= 1 && digit <= 7 ? static_cast<Mode>(digit) : Mode::kNone;
}

/// The selected function: position 31 of the status report, the digit of FN.
enum class Function : std::uint8_t {
  kVfoA = 0,
  kVfoB = 1,
  kMemory = 2,
  kOther = 3,  ///< any other digit: no row is highlighted
};

/// One of the two VFOs, each with its own frequency command (FA, FB).
enum class Vfo : std::uint8_t { kA, kB };

}  // namespace pelta
