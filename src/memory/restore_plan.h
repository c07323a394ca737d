// Putting a file's channels back into the radio: which channels differ from what the radio
// holds, and the MW writes that make them hold what the file says. Pure: values in, values out.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "cat/replies.h"
#include "memory/memory_channel.h"

namespace pelta {

/// One channel to write: what it must hold, and the halves to write, in order.
struct ChannelRestore {
  MemoryChannel wanted;
  /// The receive half first (on 90-99 that also makes the transmit half the same), then, on
  /// 90-99, the transmit half when it must differ from the receive half or is all that differs.
  std::vector<cat::MemoryReply> writes;
};

struct RestorePlan {
  std::vector<ChannelRestore> changes;  ///< the file's channels that differ, in channel order
  std::vector<int> unchanged;           ///< the file's channels the radio already holds
  std::vector<int> keptEmpty;           ///< the file's empty channels, empty in the radio too
};

/// The transmit half a channel transmits on: its own on 90-99 when known and not empty, else
/// the receive half.
MemoryHalf transmitHalfOf(const MemoryChannel& channel);

/// True when `radio` holds what `wanted` names: the receive half, the lockout and, on 90-99,
/// the transmit half. An empty channel is one whose receive half is empty, whatever else it
/// reads as.
bool holdsAsWanted(const MemoryChannel& radio, const MemoryChannel& wanted);

/// The writes that make a channel that holds `radio` hold `wanted` (none when it already does).
ChannelRestore restoreOf(const MemoryChannel& radio, const MemoryChannel& wanted);

/// The writes that make the radio hold `file`'s channels. `present` is what the radio holds,
/// indexed by channel number (kMemoryChannelCount of them). An empty channel of the file is
/// emptied by writing its receive half as zero hertz with mode digit 0 (which empties a split
/// channel's transmit half too). Channels the file does not name are left as they are.
RestorePlan planRestore(std::span<const MemoryChannel> present,
                        std::span<const MemoryChannel> file);

/// Channel numbers as a short list: {0, 1, 2, 5, 7, 8} -> "00-02 05 07-08".
std::string channelList(const std::vector<int>& channels);

}  // namespace pelta
