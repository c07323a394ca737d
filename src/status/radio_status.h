// The radio's state as the program knows it, in typed values: what the status report and the
// follow-up frequency replies said. Panel text is made from it only when drawing.
#pragma once

#include <cstdint>
#include <optional>

namespace pelta {

/// A frequency or an offset in hertz.
using Hertz = std::int64_t;

/// The radio's mode numbers, as the MD command and the status report give them.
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

/// The selected function: position 31 of the status report.
enum class Function : std::uint8_t {
  kVfoA = 0,
  kVfoB = 1,
  kMemory = 2,
  kOther = 3,  ///< any other digit: no row is highlighted
};

/// The decoded radio status. Filled only from well-formed replies.
struct RadioStatus {
  bool known = false;   ///< false until the first status report was decoded
  Hertz frequency = 0;  ///< the operating frequency
  Hertz offset = 0;     ///< the RIT/XIT offset, signed
  bool ritOn = false, xitOn = false;
  bool transmitting = false;
  bool scanOn = false, splitOn = false;
  Function function = Function::kVfoA;
  int memoryChannel = 0;      ///< 0 to 99
  Mode mode = Mode::kNone;    ///< the operating mode
  Hertz vfoA = 0, vfoB = 0;   ///< from the FA and FB replies
  Hertz memoryFrequency = 0;  ///< from the memory-channel reply
  Mode memoryMode = Mode::kNone;
  /// The mode of each VFO, known once that VFO was the selected function in some report.
  std::optional<Mode> vfoAMode, vfoBMode;

  bool operator==(const RadioStatus&) const = default;
};

/// Whole kilohertz of a frequency as the band plan reads it (the last six digits of kHz).
inline long kilohertz(Hertz hz) {
  return static_cast<long>((hz / 1000) % 1000000);
}

}  // namespace pelta
