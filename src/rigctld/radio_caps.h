// What the radio can do, in the terms of Hamlib's rigctld protocol: the limits the session
// checks a client's values against, the Hamlib names of its modes, and the \dump_state and
// \dump_caps texts that tell a Hamlib NET rigctl client (model 2) the same things, for the model
// that identified itself, as the table of models has it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "cat/models.h"
#include "status/radio_status.h"

namespace pelta::rigctld {

/// The one RIT/XIT offset, in steps of kOffsetStep up to kMaxOffset either way.
inline constexpr Hertz kMaxOffset = 1270;
inline constexpr Hertz kOffsetStep = 10;
/// How long the server lets a write wait for the radio's answer: kWriteBaseMs, and kSetMs more
/// for each set command in it (a run of RIT steps is one a step; each brings a report of 38
/// characters, about 87 ms at 4800 baud).
inline constexpr int kWriteBaseMs = 2000;
inline constexpr int kSetMs = 100;
/// The most set commands one write holds: clearing the offset and 127 steps.
inline constexpr int kMostSets = 1 + kMaxOffset / kOffsetStep;
/// The longest the server lets a write wait; \dump_state tells the client (whose own read
/// time-out is this plus half a second).
inline constexpr int kAnswerTimeoutMs = kWriteBaseMs + kMostSets * kSetMs;
/// How long a write with `sets` set commands may wait for the radio's answer.
constexpr int writeTimeoutMs(int sets) {
  return kWriteBaseMs + (sets < kMostSets ? sets : kMostSets) * kSetMs;
}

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

/// The whole answer to \dump_state (protocol version 1, ending in "done\n") for `model`: its
/// Hamlib model number, its receive range and the bands it transmits on. nullptr, before the
/// radio identified itself: the unknown model's number, and no range.
std::string dumpState(const cat::ModelFacts* model);
/// The text of \dump_caps (without its closing "RPRT 0"), for `model` as dumpState() has it.
std::string dumpCaps(const cat::ModelFacts* model);
/// The text of \get_modes: the mode list, then the passbands of each mode.
std::string modeList(const cat::ModelFacts* model);
std::string bandwidths();

}  // namespace pelta::rigctld
