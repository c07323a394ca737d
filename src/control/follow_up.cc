#include "control/follow_up.h"

namespace pelta {

namespace {

/// The frequency a report shows is the selected VFO's or channel's.
bool mayMoveOperating(cat::Touches t, Function selected) {
  return (t & cat::kTouchOperating) || ((t & cat::kTouchVfoA) && selected == Function::kVfoA) ||
         ((t & cat::kTouchVfoB) && selected == Function::kVfoB);
}

/// True when every difference between `was` and `now` is one that writes touching `t` make.
bool explained(const cat::StatusReport& was, const cat::StatusReport& now, cat::Touches t) {
  struct Rule {
    bool differs;
    bool allowed;
  };
  const Rule rules[] = {
      {was.frequency != now.frequency, mayMoveOperating(t, now.function)},
      {was.mode != now.mode, (t & cat::kTouchMode) != 0},
      {was.offset != now.offset || was.ritOn != now.ritOn || was.xitOn != now.xitOn,
       (t & cat::kTouchOffset) != 0},
      {was.transmitting != now.transmitting, (t & cat::kTouchTransmit) != 0},
      {was.splitOn != now.splitOn, (t & cat::kTouchSplit) != 0},
      {was.scanOn != now.scanOn, false},
      {was.function != now.function || was.memoryChannel != now.memoryChannel, false},
  };
  for (const Rule& r : rules) {
    if (r.differs && !r.allowed) return false;
  }
  return true;
}

}  // namespace

FollowUp followUp(const std::optional<cat::StatusReport>& shown, const cat::StatusReport& now,
                  const SincePass& since) {
  const cat::Touches t = since.touches;
  constexpr cat::Touches kWholeAfter = cat::kTouchAnything | cat::kTouchSelection | cat::kTouchScan;
  // Not a report of our writes alone: more came than they bring, or nothing was written.
  if (!shown || since.whole || since.reportsDue == 0 || since.reportsCame > since.reportsDue ||
      (t & kWholeAfter) || !explained(*shown, now, t)) {
    return {};
  }
  const bool onMemory = now.function == Function::kMemory;
  return {
      .vfoA = (t & cat::kTouchVfoA) && now.function != Function::kVfoA,
      .vfoB = (t & cat::kTouchVfoB) && now.function != Function::kVfoB,
      // A step or a mode on a memory channel may change what the channel holds.
      .memory =
          (t & cat::kTouchMemory) || (onMemory && (t & (cat::kTouchOperating | cat::kTouchMode))),
  };
}

}  // namespace pelta
