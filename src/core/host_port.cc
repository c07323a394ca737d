/*
 * Turns address text from the settings into parts a socket can use, and keeps no state between
 * calls. Parsing splits at the last colon, has portNumber check the port, and returns copies that
 * outlive the text. Finding listening addresses is a separate path: a numeric address comes back
 * unchanged, while a name goes to the system resolver, which can block.
 */
#include "core/host_port.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>

namespace pelta {

std::optional<int> portNumber(std::string_view text) {
  // Five digits at most keep the arithmetic within int: the loop can build no more than 99999,
  // which the range check refuses. Leading zeros count, so "00080" gives 80 but "000080" is
  // refused.
  if (text.empty() || text.size() > 5) return std::nullopt;
  int port = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    port = port * 10 + (c - '0');
  }
  if (port < 1 || port > 65535) return std::nullopt;
  return port;
}

std::optional<HostPort> parseHostPort(std::string_view text) {
  const auto colon = text.rfind(':');
  if (colon == std::string_view::npos || colon == 0 || colon + 1 == text.size())
    return std::nullopt;
  const std::string_view port = text.substr(colon + 1);
  if (!portNumber(port)) return std::nullopt;
  std::string_view host = text.substr(0, colon);
  // front() is valid because a colon at position 0 was refused above.
  if (host.front() == '[') {
    if (host.size() <= 2 || host.back() != ']') return std::nullopt;
    host = host.substr(1, host.size() - 2);
  } else if (host.find(':') != std::string_view::npos) {
    return std::nullopt;  // an IPv6 address needs its brackets
  }
  return HostPort{std::string(host), std::string(port)};
}

std::vector<std::string> listenAddresses(const std::string& host, std::string& error) {
  unsigned char buffer[sizeof(in6_addr)];
  if (inet_pton(AF_INET, host.c_str(), buffer) == 1 ||
      inet_pton(AF_INET6, host.c_str(), buffer) == 1) {
    return {host};
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  // Without a socket type the resolver may list the same address once per type.
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE;
  addrinfo* found = nullptr;
  if (const int rc = getaddrinfo(host.c_str(), nullptr, &hints, &found); rc != 0) {
    error = gai_strerror(rc);
    return {};
  }
  std::vector<std::string> v4, v6;
  for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
    char text[INET6_ADDRSTRLEN] = {};
    if (a->ai_family == AF_INET) {
      inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr, text,
                sizeof text);
      if (std::find(v4.begin(), v4.end(), text) == v4.end()) v4.emplace_back(text);
    } else if (a->ai_family == AF_INET6) {
      inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(a->ai_addr)->sin6_addr, text,
                sizeof text);
      if (std::find(v6.begin(), v6.end(), text) == v6.end()) v6.emplace_back(text);
    }
  }
  freeaddrinfo(found);
  v4.insert(v4.end(), v6.begin(), v6.end());
  // On success error keeps whatever it held, so the empty result is the sign of failure.
  if (v4.empty()) error = "no address";
  return v4;
}

}  // namespace pelta
