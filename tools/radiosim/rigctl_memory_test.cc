// Hamlib's rigctl, driving its TS-440 backend (model 2002), against radiosim's memory channels:
// what rigctl stores ("H", set_channel: MW0, and MW1 on 90-99) and selects ("V MEM" then "E",
// set_mem: "FN2;" then "MC NN;") must be what the radio itself then reads back. rigctl is required:
// the test fails when it is missing (libhamlib-utils).
//
// Reading channels back through rigctl is not tested: Hamlib 4.5.4's backend sends a correct
// "MR00NN;" and gets the 24-character answer, then aborts ("stack smashing detected") in
// get_channel ("h") and in rigmem; its get_mem ("e") reads the status report's positions 31-33
// (function, scan, split) rather than the channel in 27-28.
#include <gtest/gtest.h>

#include "radiosim/sim_test_support.h"

namespace radiosim::testing {
namespace {

const milliseconds kDeadline(15000);

class RigctlMemoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(onPath("rigctl")) << "rigctl (Hamlib's libhamlib-utils) is not on PATH";
    path_ = sim_.readLine().value_or("");
    ASSERT_FALSE(path_.empty());
  }

  /// rigctl's set_channel for `channel`; it reads the channel's fields (frequency, mode, transmit
  /// frequency, transmit mode) from its standard input, one a line.
  void storeChannel(int channel, const std::string& fields) {
    const std::string script = "printf '" + fields + "' | rigctl -m 2002 -r " + path_ +
                               " -s 4800 H " + std::to_string(channel);
    const RunResult r = runProgram({"/bin/sh", "-c", script}, kDeadline);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, "");  // rigctl prints an error there when the radio rejects a write
  }

  /// Asks the radio directly, while rigctl is not attached.
  std::string ask(const std::string& command) { return askOnce(path_, command); }

  SimProcess sim_{{}};
  std::string path_;
};

// Memory answers: "MR", P1, P2, channel, 11 digits of hertz, mode, lockout, four spaces, ";".
TEST_F(RigctlMemoryTest, StoresSimplexAndSplitChannels) {
  storeChannel(12, "7074000\\nUSB\\n0\\n0\\n");
  EXPECT_EQ(ask("MR0012;"), "MR00120000707400020    ;");

  storeChannel(95, "14195000\\nUSB\\n14295000\\nCW\\n");
  EXPECT_EQ(ask("MR0095;"), "MR00950001419500020    ;");
  EXPECT_EQ(ask("MR1095;"), "MR10950001429500030    ;");

  // A transmit frequency below channel 90 is refused by the backend before anything is sent.
  const RunResult refused = runProgram(
      {"/bin/sh", "-c",
       "printf '3550000\\nLSB\\n3600000\\nLSB\\n' | rigctl -m 2002 -r " + path_ + " -s 4800 H 20"},
      kDeadline);
  EXPECT_NE(refused.out, "");
  EXPECT_EQ(ask("MR0020;"), "MR00200000000000000    ;");
}

TEST_F(RigctlMemoryTest, SelectingAChannelPutsTheRadioOnIt) {
  storeChannel(95, "14195000\\nUSB\\n14295000\\nCW\\n");
  const RunResult r = runProgram(
      {"rigctl", "-m", "2002", "-r", path_, "-s", "4800", "V", "MEM", "E", "95"}, kDeadline);
  ASSERT_EQ(r.status, 0) << r.out;
  const std::string report = ask("IF;");
  EXPECT_EQ(report.substr(0, 13), "IF00014195000") << report;  // the channel's receive half
  EXPECT_EQ(report.substr(26, 2), "95") << report;
  EXPECT_EQ(report[29], '2') << report;  // USB
  EXPECT_EQ(report[30], '2') << report;  // memory
}

}  // namespace
}  // namespace radiosim::testing
