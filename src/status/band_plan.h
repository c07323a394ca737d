// The band plan: which segment of the amateur bands (or a neighbouring service) a frequency is in.
#pragma once

#include <span>
#include <string_view>

namespace pelta {

struct BandRow {
  long fromKHz;            ///< inclusive
  long belowKHz;           ///< exclusive
  std::string_view label;  ///< exactly 18 characters
};

/// The rows in the order they are tested.
std::span<const BandRow> bandPlan();
/// The label of the first row that holds `kHz`, or 18 blanks.
std::string_view bandLabelFor(long kHz);

}  // namespace pelta
