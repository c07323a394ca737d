// The parameter file PELTA.PRM: one setting a line, the key in upper case from column 1, one
// separator character, the value.
#pragma once

#include <string_view>

#include "core/settings.h"

namespace pelta {

inline constexpr const char* kParameterFile = "PELTA.PRM";

/// Applies one line (without its line end); lines that name no key change nothing.
void applyParameterLine(std::string_view line, Settings& settings);
/// Applies every line of a file's text; lines end in CR LF or LF, the last may have none.
void applyParameters(std::string_view text, Settings& settings);
/// The number a colour setting reads from columns 8 and 9: blanks skipped, then an optional
/// sign, digits and a decimal point; 0 when they begin with none.
double readColourNumber(std::string_view twoColumns);

}  // namespace pelta
