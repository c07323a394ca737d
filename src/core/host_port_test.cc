/*
 * Checks the address parser against a table of accepted and refused texts, and the listening
 * addresses against numeric input and the machine's own resolver. No socket is opened, but the
 * localhost part depends on how the host running it resolves that name.
 */
#include "core/host_port.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace pelta {
namespace {

TEST(HostPort, TakesAHostOrAddressAndAPortFrom1To65535) {
  struct Case {
    const char* text;
    bool taken;
    const char* host;
    const char* port;
  } cases[] = {
      {"localhost:4532", true, "localhost", "4532"},
      {"shackpi.lan:4001", true, "shackpi.lan", "4001"},
      {"127.0.0.1:1", true, "127.0.0.1", "1"},
      {"[::1]:65535", true, "::1", "65535"},
      {"127.0.0.1:0", false, "", ""},
      {"127.0.0.1:65536", false, "", ""},
      {"127.0.0.1:99999", false, "", ""},
      {"127.0.0.1:0004532", false, "", ""},  // more digits than a port has
      {"127.0.0.1:45x", false, "", ""},
      {":4532", false, "", ""},
      {"host:", false, "", ""},
      {"::1:4532", false, "", ""},  // IPv6 needs its brackets
      {"[]:4532", false, "", ""},
      {"4532", false, "", ""},
  };
  for (const Case& c : cases) {
    const std::optional<HostPort> got = parseHostPort(c.text);
    EXPECT_EQ(got.has_value(), c.taken) << c.text;
    // A failed EXPECT does not stop the test, so got is read only when it holds a value; a text
    // wrongly accepted has already been reported.
    if (got && c.taken) {
      EXPECT_EQ(got->host, c.host) << c.text;
      EXPECT_EQ(got->port, c.port) << c.text;
    }
  }
}

TEST(HostPort, ListenAddressesOfAnAddressAndOfLocalhost) {
  std::string error;
  EXPECT_EQ(listenAddresses("127.0.0.1", error), std::vector<std::string>{"127.0.0.1"});
  EXPECT_EQ(listenAddresses("::1", error), std::vector<std::string>{"::1"});
  EXPECT_EQ(listenAddresses("0.0.0.0", error), std::vector<std::string>{"0.0.0.0"});
  // The machine's own name for its loopback, from its hosts file: IPv4 first, each once.
  const std::vector<std::string> local = listenAddresses("localhost", error);
  // This must stop the test, since front() on an empty vector is undefined.
  ASSERT_FALSE(local.empty()) << error;
  // A machine that resolves localhost to IPv6 alone fails here.
  EXPECT_EQ(local.front(), "127.0.0.1");
  for (const std::string& a : local) {
    EXPECT_EQ(std::count(local.begin(), local.end(), a), 1) << a;
    EXPECT_TRUE(a == "127.0.0.1" || a == "::1") << a;
  }
}

}  // namespace
}  // namespace pelta
