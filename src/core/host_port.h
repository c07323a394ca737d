// Network addresses as the settings write them: HOST:PORT, or [IPv6]:PORT.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelta {

struct HostPort {
  std::string host;  ///< without the brackets of an IPv6 address
  std::string port;  ///< digits only
};

/// The host and port of HOST:PORT or [IPv6]:PORT: a host that is not empty (with a colon only
/// inside brackets) and a port from 1 to 65535. Nothing for any other text. The host may be a
/// name ("localhost") or an address.
std::optional<HostPort> parseHostPort(std::string_view text);

/// A port number: digits only, from 1 to 65535.
std::optional<int> portNumber(std::string_view text);

/// The numeric addresses a listening socket for `host` is bound to: an address as it is
/// ("127.0.0.1", "::1", "0.0.0.0"), a name ("localhost") as the resolver gives it, each once,
/// IPv4 first. Empty, with `error` set, for a name that resolves to nothing.
std::vector<std::string> listenAddresses(const std::string& host, std::string& error);

}  // namespace pelta
