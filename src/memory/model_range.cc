/*
 * Turns a row of the model table into a memory range, falling back to the unknown model's row when
 * a name is not found.
 */
#include "memory/model_range.h"

namespace pelta {

ModelRange modelRange(const cat::ModelFacts& model) {
  return {model.name, model.tunable.low, model.tunable.high};
}

ModelRange modelRange(std::string_view model) {
  const cat::ModelFacts* row = cat::modelNamed(model);
  return modelRange(row ? *row : cat::modelFacts(Model::kUnknown));
}

std::string rangeText(const ModelRange& range) {
  return cat::rangeText({range.low, range.high});
}

}  // namespace pelta
