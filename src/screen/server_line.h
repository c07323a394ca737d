// The panel's line for the shared-radio server, made from the server's values when it is drawn.
#pragma once

#include <string>

#include "core/settings.h"

namespace pelta {

/// "rigctld 127.0.0.1:4532 · 2 clients" (the dot in code page 437), then
/// " · TX by 127.0.0.1:50412" while a client holds the transmitter, and " · CLIENTS=TUNE" or
/// " · CLIENTS=READ" when clients may not do everything.
std::string serverLine(const std::string& address, int clients, const std::string& holder = "",
                       ClientAccess access = ClientAccess::kAll);

}  // namespace pelta
