// The parameter file PELTA.PRM: one setting a line, the key in upper case from column 1, one
// separator character, the value.
#pragma once

#include <string>
#include <string_view>

#include "control/command_line.h"
#include "core/settings.h"

namespace pelta {

inline constexpr const char* kParameterFile = "PELTA.PRM";

/// Applies one line (without its line end); lines that name no key change nothing. A value
/// pelta cannot use throws ConfigError "KEY=value in PELTA.PRM: takes ...": a colour that is not
/// a number from 0 to 31 (after rounding), a COM that is not 1 to 4, a device path or HOST:PORT,
/// a RIGCTLD that is not PORT or HOST:PORT (ports 1 to 65535), CLIENTS, TXLIMIT.
void applyParameterLine(std::string_view line, Settings& settings);
/// Applies every line of a file's text; lines end in CR LF or LF, the last may have none.
void applyParameters(std::string_view text, Settings& settings);
/// Sets over the settings what the command line's options say: -r the COM, -t and -T the
/// RIGCTLD's port and address (each keeps the other's value from the file; -T alone takes port
/// 4532), -m the model expected, -v the verbose log.
void applyOptions(const SettingsOptions& options, Settings& settings);
/// Whether COM (or -r) can take `value`: 1 to 4, a device path, or HOST:PORT.
bool portUsable(const std::string& value);
/// Whether RIGCTLD can take `value`: empty (no server), PORT, or HOST:PORT.
bool listenUsable(const std::string& value);
/// The number a colour text begins with: blanks skipped, then an optional sign, digits and a
/// decimal point; 0 when it begins with none.
double readColourNumber(std::string_view text);

}  // namespace pelta
