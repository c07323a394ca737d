// The frequencies each model of the family holds in its memories, as a table.
#pragma once

#include <string>
#include <string_view>

#include "status/radio_status.h"

namespace pelta {

/// The name of a model and the receive range its memories hold (ends included).
struct ModelRange {
  std::string_view name;  ///< "TS-440S", or "radio" for a model the table does not know
  Hertz low = 0, high = 0;

  bool holds(Hertz hz) const { return hz >= low && hz <= high; }
};

/// The range of a model as the identity reply names it ("440", "140", "940", "711", "811").
/// Any other text (an unknown model of the family) gets the HF general-coverage range.
ModelRange modelRange(std::string_view model);

/// The range as text in megahertz without trailing zeros: "0.1-30 MHz".
std::string rangeText(const ModelRange& range);

}  // namespace pelta
