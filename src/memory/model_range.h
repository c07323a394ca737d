// The frequencies a model's memories hold, as the memory code reads them from the model table
// (cat/models.h).
#pragma once

#include <string>
#include <string_view>

#include "cat/models.h"
#include "status/radio_status.h"

namespace pelta {

/// The name of a model and the range its memories hold (ends included).
struct ModelRange {
  std::string_view name;  ///< "TS-440S", or "radio" for a model the table does not know
  Hertz low = 0, high = 0;

  bool holds(Hertz hz) const { return hz >= low && hz <= high; }
};

/// The range of a model's memories.
ModelRange modelRange(const cat::ModelFacts& model);
/// The range of a model as the title names it ("440", "140", "940", "711", "811"). Any other
/// text (an unknown model of the family) gets the unknown model's range.
ModelRange modelRange(std::string_view model);

/// The range as text in megahertz without trailing zeros: "0.1-30 MHz".
std::string rangeText(const ModelRange& range);

}  // namespace pelta
