// Decoding the radio's replies into the typed status. Every function here takes a reply that
// wellFormed() (link/reply_format.h) accepted, so each position it reads is there and of its kind.
#pragma once

#include <string>
#include <string_view>

#include "status/radio_status.h"

namespace pelta {

/// The 11-digit frequency that starts at `pos` (counted from 1) of a reply, in hertz.
Hertz frequencyAt(std::string_view reply, std::size_t pos);

/// The fields of a status report ("IF...;") into `status`: frequency, offset, RIT, XIT, channel,
/// TX, mode, function, scan, split, and the selected VFO's mode. Other fields keep their values.
void decodeReport(std::string_view report, RadioStatus& status);
/// From a status report that no pass will show: only the selected VFO's mode, which the VFO
/// rows keep until that VFO is selected again.
void noteVfoMode(std::string_view report, RadioStatus& status);
/// The memory-channel reply ("MR...;"): its frequency and mode.
void decodeMemoryReply(std::string_view reply, RadioStatus& status);

/// The query for a memory channel's contents: MR0005; for channel 5.
std::string memoryQuery(int channel);

}  // namespace pelta
