// scripts/run as a new user meets it: no PELTA.PRM anywhere (a HOME of its own, an empty working
// folder) and rigctld's usual port 4532 held by another listener. The demo must still start, its
// server on a free port that the first line and row 10 name.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>

#include "harness.h"
#include "rigctld_client.h"
#include "support/text_pattern.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;

const std::string kScript = std::string(PELTA_SOURCE_DIR) + "/scripts/run";

/// The port scripts/run's first line names for the demo's server; 0 when it names none.
int portNamed(const std::string& text) {
  static constexpr std::string_view kLine =
      "scripts/run: no PELTA.PRM in *; starting the demo on radiosim, its rigctld server on port #";
  const std::size_t tail = text.find("rigctld server on port ");
  if (tail == std::string::npos) return 0;
  const std::size_t start =
      text.rfind('\n', tail) == std::string::npos ? 0 : text.rfind('\n', tail) + 1;
  std::size_t end = text.find('\n', tail);
  if (end == std::string::npos) return 0;
  const std::string_view line = std::string_view(text).substr(start, end - start);
  const std::string_view bare = line.ends_with('\r') ? line.substr(0, line.size() - 1) : line;
  if (!pelta::testing::matchesPattern(bare, kLine)) return 0;
  return std::stoi(std::string(bare.substr(bare.rfind(' ') + 1)));
}

class RunScript : public ::testing::Test {
 protected:
  void SetUp() override {
    // The build tree the tests run from: scripts/run finds nothing to build there.
    const std::string binary = PELTA_BINARY;
    ::setenv("PELTA_BUILD", binary.substr(0, binary.rfind('/')).c_str(), 1);
    ASSERT_TRUE(held.error == 0 || held.error == EADDRINUSE) << std::strerror(held.error);
  }
  TempDir dir;
  /// Hamlib's usual port, held: by this test, or already by another program, which is as good.
  LoopbackListener held{4532};
};

TEST_F(RunScript, TheChoiceNamesAFreePortForTheDemosServer) {
  PeltaOptions o;
  o.program = kScript;
  o.args = {"--choice"};
  PeltaProcess p(dir, o);
  EXPECT_EQ(p.waitExit(10s), 0) << p.output();
  const int port = portNamed(p.output());
  EXPECT_GT(port, 4532) << p.output();
  EXPECT_LT(port, 4632) << p.output();
}

TEST_F(RunScript, TheDemoStartsWithItsServerOnThePortItNamed) {
  PeltaOptions o;
  o.program = kScript;
  PeltaProcess p(dir, o);
  int port = 0;
  ASSERT_TRUE(p.waitFor([&] { return (port = portNamed(p.output())) != 0; }, 10s)) << p.output();
  EXPECT_NE(port, 4532);
  const std::string row10 = "rigctld 127.0.0.1:" + std::to_string(port) + " \u00b7 0 clients";
  ASSERT_TRUE(p.waitFor([&] { return p.screenContains(row10); }, 120s)) << p.dump();
  EXPECT_EQ(leaveWithEscEsc(p), 0) << p.dump();
}

}  // namespace
}  // namespace e2e
