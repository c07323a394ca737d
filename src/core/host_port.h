// Network addresses as the settings write them: HOST:PORT, or [IPv6]:PORT.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pelta {

struct HostPort {
  std::string host;  ///< without the brackets of an IPv6 address
  std::string port;  ///< digits only
};

/// The host and port of HOST:PORT or [IPv6]:PORT: a host that is not empty (with a colon only
/// inside brackets) and a port of digits. Nothing for any other text.
std::optional<HostPort> parseHostPort(std::string_view text);

}  // namespace pelta
