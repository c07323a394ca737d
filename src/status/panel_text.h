// The texts the panel shows for the typed status: made here, and only for drawing.
#pragma once

#include <string>

#include "core/clock.h"
#include "status/radio_status.h"

namespace pelta {

/// 14.025.00 (megahertz, kilohertz, tens of hertz); from 100 MHz on the hundreds digit leads
/// (144.200.00). Digits above that are not shown.
std::string frequencyText(Hertz hz);
/// The RIT/XIT offset in kilohertz with two decimals and its sign: +0.12, -1.27.
std::string offsetText(Hertz offset);
/// The three-character name of a mode, from the model table's names ("???" for kNone).
std::string modeName(Mode mode);
/// The two-digit channel number.
std::string channelText(int channel);
/// The time of day as the panel's clock shows it: 09:05:07.
std::string clockText(TimeOfDay time);

}  // namespace pelta
