// The radio's state as the program knows it, in typed values: what the status report and the
// follow-up frequency replies said. Panel text is made from it only when drawing.
#pragma once

#include <optional>

#include "cat/radio_values.h"

namespace pelta {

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
