// What the TS-440S can do, in the terms of Hamlib's rigctld protocol: the limits the session
// checks a client's values against, the Hamlib names of its modes, and the \dump_state text that
// tells a Hamlib NET rigctl client (model 2) the same things.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "status/radio_status.h"

namespace pelta::rigctld {

/// General-coverage receive range: any VFO can hold a frequency in it (ends included).
inline constexpr Hertz kReceiveLow = 100'000;
inline constexpr Hertz kReceiveHigh = 30'000'000;
/// The one RIT/XIT offset, in steps of kOffsetStep up to kMaxOffset either way.
inline constexpr Hertz kMaxOffset = 1270;
inline constexpr Hertz kOffsetStep = 10;
/// Memory channels 0 to kMemoryChannels - 1.
inline constexpr int kMemoryChannels = 100;
/// The most the server should let a write wait for its confirmation; \dump_state tells the
/// client (whose own read time-out is this plus half a second).
inline constexpr int kAnswerTimeoutMs = 15000;

/// Hamlib's name of a mode: CW narrow is "CW" (its passband tells it apart), kNone is "".
std::string_view hamlibModeName(Mode mode);
/// The radio's mode for a Hamlib mode name ("USB", "RTTY", ...); nothing for a mode this radio
/// does not have. "CW" gives Mode::kCw.
std::optional<Mode> modeFromHamlib(std::string_view name);
/// The passband reported for a mode: the normal filter width, the narrow one for CW narrow, 0
/// for kNone.
Hertz passbandOf(Mode mode);
/// The CW narrow filter width.
inline constexpr Hertz kCwNarrowPassband = 500;
inline constexpr Hertz kCwNormalPassband = 2200;

/// The whole answer to \dump_state (protocol version 1, ending in "done\n").
std::string dumpState();

}  // namespace pelta::rigctld
