// One memory channel of the radio, in typed values: what it holds, as read from the radio or
// from a file. The channels are laid out as the table of models has it for the family.
#pragma once

#include <optional>

#include "cat/models.h"
#include "status/radio_status.h"

namespace pelta {

/// Channels 0 to kMemoryChannelCount - 1.
inline constexpr int kMemoryChannelCount = cat::kMemoryChannels;
/// Channels from this one on hold a transmit half of their own (split memories).
inline constexpr int kFirstSplitChannel = cat::kFirstSplitChannel;

/// True for a channel that holds a transmit half of its own.
inline bool holdsTransmitHalf(int channel) {
  return channel >= kFirstSplitChannel && channel < kMemoryChannelCount;
}

/// A frequency and mode, as one half of a channel holds them. Frequency 0 means empty.
struct MemoryHalf {
  Hertz frequency = 0;
  Mode mode = Mode::kNone;

  bool operator==(const MemoryHalf&) const = default;
};

struct MemoryChannel {
  int number = 0;  ///< 0 to kMemoryChannelCount - 1
  MemoryHalf receive;
  bool lockout = false;  ///< skipped by the memory scan
  /// Split channels only: the transmit half, when it is known (read from the radio, or named
  /// by a file). Nothing means the channel transmits on its receive half.
  std::optional<MemoryHalf> transmit;

  bool empty() const { return receive.frequency == 0; }
  bool operator==(const MemoryChannel&) const = default;
};

}  // namespace pelta
