// What a status pass asks after a report. A report says the operating frequency, the mode, the
// offset and the switches; the VFO and memory rows need their own queries (FA, FB, MR). After a
// report that answers writes of ours, the pass asks only what those writes may have changed and
// the report cannot say. Every other report (a change at the radio's controls, the first report,
// the radio heard again) gets the whole pass.
#pragma once

#include <optional>

#include "cat/commands.h"
#include "cat/replies.h"

namespace pelta {

/// The rows a pass asks the radio for.
struct FollowUp {
  bool vfoA = true;    ///< FA;
  bool vfoB = true;    ///< FB;
  bool memory = true;  ///< MR of the report's channel

  bool operator==(const FollowUp&) const = default;
};

/// What happened since the last whole or partial pass ended.
struct SincePass {
  cat::Touches touches = cat::kTouchesNothing;  ///< what the writes sent since may have changed
  int reportsDue = 0;                           ///< the status reports those writes bring
  int reportsCame = 0;                          ///< the status reports that came
  bool whole = false;                           ///< a whole pass is owed whatever the report says
};

/// The queries of a pass on `now`, when the panel shows `shown` (nothing before the first pass).
FollowUp followUp(const std::optional<cat::StatusReport>& shown, const cat::StatusReport& now,
                  const SincePass& since);

}  // namespace pelta
