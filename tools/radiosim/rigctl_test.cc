// Hamlib's rigctl, driving its TS-440 backend, against radiosim: what rigctl reads and sets must
// agree with the state the radio itself reports.
#include <gtest/gtest.h>

#include <sstream>

#include "radiosim/sim_test_support.h"

namespace radiosim::testing {
namespace {

const milliseconds kDeadline(15000);

class RigctlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A missing rigctl is a failure, not a skip: scripts/install-deps installs it.
    ASSERT_TRUE(onPath("rigctl")) << "rigctl is not on PATH: install the package libhamlib-utils";
    path_ = sim_.readLine().value_or("");
    ASSERT_FALSE(path_.empty());
  }

  /// One rigctl run with `commands`; its output lines.
  std::vector<std::string> rigctl(const std::vector<std::string>& commands) {
    std::vector<std::string> argv{"rigctl", "-m", "2002", "-r", path_, "-s", "4800"};
    argv.insert(argv.end(), commands.begin(), commands.end());
    const RunResult r = runProgram(argv, kDeadline);
    EXPECT_EQ(r.status, 0) << r.out;
    std::vector<std::string> lines;
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  /// Asks the radio directly, while rigctl is not attached.
  std::string ask(const std::string& command) {
    Port port(path_);
    std::string got;
    port.write(command);
    EXPECT_TRUE(port.readUntil(";", got, milliseconds(5000)));
    return got;
  }

  /// Sets the radio directly; the identity reply behind the commands shows they are done.
  void tell(const std::string& commands) {
    Port port(path_);
    std::string got;
    port.write(commands + "ID;");
    EXPECT_TRUE(port.readUntil("ID004;", got, milliseconds(5000)));
    EXPECT_EQ(got, "ID004;");
  }

  SimProcess sim_{{}};
  std::string path_;
};

TEST_F(RigctlTest, ReadsTheRadiosState) {
  tell("FA00003550000;FB00021074000;FN1;MD3;");
  EXPECT_EQ(rigctl({"f", "m", "v"}), (std::vector<std::string>{"21074000", "CW", "2200", "VFOB"}));
  tell("FN0;MD1;");
  EXPECT_EQ(rigctl({"f", "m", "v"}), (std::vector<std::string>{"3550000", "LSB", "2200", "VFOA"}));
}

TEST_F(RigctlTest, SetsFrequencyModeAndVfo) {
  EXPECT_TRUE(rigctl({"F", "7012340", "M", "CW", "0"}).empty());
  EXPECT_EQ(ask("FA;"), "FA00007012340;");
  EXPECT_EQ(ask("IF;").substr(0, 13), "IF00007012340");
  EXPECT_EQ(ask("IF;")[29], '3');  // mode CW, VFO A
  EXPECT_EQ(ask("IF;")[30], '0');

  EXPECT_TRUE(rigctl({"V", "VFOB", "F", "14070000", "M", "USB", "0"}).empty());
  const std::string report = ask("IF;");
  EXPECT_EQ(report.substr(0, 13), "IF00014070000");
  EXPECT_EQ(report[29], '2');
  EXPECT_EQ(report[30], '1');
  EXPECT_EQ(ask("FB;"), "FB00014070000;");
  EXPECT_EQ(ask("FA;"), "FA00007012340;");  // VFO A untouched

  EXPECT_EQ(rigctl({"V", "VFOA", "v", "f", "m"}),
            (std::vector<std::string>{"VFOA", "7012340", "CW", "2200"}));
}

// The switches, in the formats Hamlib's TS-440 backend sends them: "MC 05;", "TX;"/"RX;",
// "RT1;", "XT1;", "SP1;", "UP;"/"DN;", "LK1;". Positions in the status report counted from 0.
// rigctl leaves split alone while transmitting, so split comes first.
TEST_F(RigctlTest, SetsChannelTransmitRitXitSplitAndTuning) {
  EXPECT_TRUE(
      rigctl({"S", "1", "VFOB", "E", "5", "U", "RIT", "1", "U", "XIT", "1", "T", "1"}).empty());
  std::string report = ask("IF;");
  EXPECT_EQ(report.substr(26, 2), "05") << report;
  EXPECT_EQ(report[28], '1') << report;  // transmitting
  EXPECT_EQ(report[23], '1') << report;  // RIT
  EXPECT_EQ(report[24], '1') << report;  // XIT
  EXPECT_EQ(report[32], '1') << report;  // split

  EXPECT_TRUE(rigctl({"T", "0", "U", "RIT", "0", "U", "XIT", "0", "S", "0", "VFOA"}).empty());
  report = ask("IF;");
  EXPECT_EQ(report.substr(23, 2), "00") << report;
  EXPECT_EQ(report[28], '0') << report;
  EXPECT_EQ(report[32], '0') << report;

  // The lock holds the dial: of UP, DN (locked), DN only the unlocked steps move VFO A.
  EXPECT_TRUE(
      rigctl({"G", "UP", "G", "UP", "U", "LOCK", "1", "G", "DOWN", "U", "LOCK", "0"}).empty());
  EXPECT_EQ(ask("FA;"), "FA00014200020;");
  EXPECT_TRUE(rigctl({"G", "DOWN"}).empty());
  EXPECT_EQ(ask("FA;"), "FA00014200010;");
}

}  // namespace
}  // namespace radiosim::testing
