// The memory list in the whole program on the fake platform, against the simulated radio.
#include "memory/memory_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "control/status_poller.h"
#include "core/text.h"
#include "radiosim/radio_model.h"
#include "support/rig.h"

namespace pelta::testing {
namespace {

const std::string kEsc(1, 27);
const std::string kEnter(1, 13);
// The list's keys as the legend row reads them.
const std::string kListLegend =
    " ENTER=Select  W=Store  X=Lockout  R=Read again  S=Save  O=Load  ESC=Close";

class MemoryListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto& m = radio.state().memory;
    auto& t = radio.state().transmit;
    m = {};  // no presets: only the channels below
    t = {};
    m[0] = {true, 1840000, radiosim::kLsb, false};
    m[17] = {true, 7074000, radiosim::kUsb, true};
    m[90] = {true, 14074000, radiosim::kUsb, false};
    t[0] = {true, 14174000, radiosim::kCw, false};
    m[91] = {true, 21074000, radiosim::kUsb, false};
    t[1] = m[91];
    rig.port.radio = [this](const std::string& w) {
      std::string command = w;
      if (!command.empty() && command.back() == '\r') command.pop_back();
      written.push_back(command);
      if (rejectWrites && command.starts_with("MW")) return std::string("?;");
      return radio.feed(w);
    };
    rig.runUntilIdle();
    written.clear();
  }
  void press(const std::string& key) {
    rig.console.type(key);
    rig.runStep([&] { rig.program.loop(); });
  }
  /// The line of a list row from its cursor mark on, blanks at the end dropped.
  std::string line(int row) {
    std::string t = rig.text(row, 2, 78);
    while (!t.empty() && t.back() == ' ') t.pop_back();
    return t;
  }
  int sentStartingWith(const std::string& prefix) {
    return static_cast<int>(std::count_if(written.begin(), written.end(),
                                          [&](const auto& w) { return w.starts_with(prefix); }));
  }
  /// Opens the list and lets the whole read run; the cursor is then on channel 0.
  void openRead() {
    press("L");
    written.clear();
  }

  Rig rig;
  radiosim::RadioModel radio;
  std::vector<std::string> written;
  bool rejectWrites = false;
};

TEST_F(MemoryListTest, OpeningReadsEveryHalfAndShowsWhatTheRadioHolds) {
  press("L");
  // Channel 00's receive half came with the start-up's status pass.
  EXPECT_EQ(sentStartingWith("MR"), kMemoryHalfCount - 1);
  // Opened on channel 00 (the radio's channel): the first eleven lines, the cursor on 00.
  EXPECT_EQ(line(10), "\x10 00   01.840.00  LSB");
  EXPECT_EQ(line(11), "  01  ---");
  EXPECT_EQ(rig.text(25, 1, static_cast<int>(kListLegend.size())), kListLegend);
  EXPECT_EQ(line(15), "") << "the progress goes once the read is done";

  press(extendedKey(79));  // End: channels 89 to 99
  EXPECT_EQ(line(23), "\x10 99  ---");
  EXPECT_EQ(line(11), "  90   14.074.00  USB           TX  14.174.00  CW");
  EXPECT_EQ(line(12), "  91   21.074.00  USB") << "a split channel transmitting where it receives";
  press(extendedKey(73));  // PgUp: the page before, the cursor on its last line
  EXPECT_EQ(line(10), "  78  ---");
  EXPECT_EQ(line(23), "\x10 88  ---");
  for (int i = 0; i < 9; ++i) press(extendedKey(73));
  press(extendedKey(80));
  press(extendedKey(80));
  EXPECT_EQ(line(10), "  00   01.840.00  LSB") << "PgUp stops at 00";
  EXPECT_EQ(line(12), "\x10 02  ---");
  for (int i = 0; i < 15; ++i) press(extendedKey(80));
  EXPECT_EQ(line(23), "\x10 17   07.074.00  USB  LOCKOUT");

  // Closed and opened again: nothing more is read, and the panel's rows are back.
  written.clear();
  press(kEsc);
  EXPECT_EQ(rig.text(11, 3, 5), "VFO A");
  EXPECT_EQ(rig.text(25, 1, 10), " F1 = Help");
  press("l");
  EXPECT_TRUE(written.empty());
  EXPECT_EQ(line(10), "\x10 00   01.840.00  LSB");
}

TEST_F(MemoryListTest, TheReadShowsItsProgressAndGivesWayToKeys) {
  rig.console.type("L");
  // Each exchange takes some virtual time; a key typed while the read is under way goes out
  // before the next memory query.
  rig.console.type("B", 300);
  rig.runStep([&] { rig.program.loop(); });
  const auto fn = std::find(written.begin(), written.end(), "FN1;IF;");
  ASSERT_NE(fn, written.end()) << "B passes through the list to the panel";
  const auto mr =
      std::count_if(written.begin(), fn, [](const auto& w) { return w.starts_with("MR"); });
  EXPECT_GT(mr, 0);
  EXPECT_LT(mr, kMemoryHalfCount) << "B waited for the whole read";
  // The read's 109 (channel 00's receive half came with the start-up) and B's status pass.
  EXPECT_EQ(sentStartingWith("MR"), kMemoryHalfCount) << "the status pass reads MR";
  EXPECT_EQ(radio.state().function, radiosim::kVfoB);
}

TEST_F(MemoryListTest, StoreAsksBeforeOverwritingAndShowsWhatWasReadBack) {
  openRead();
  radio.state().vfoA = {3573000, radiosim::kUsb};
  press("a");  // the report brings VFO A's frequency
  written.clear();

  press("w");  // channel 00 holds something
  EXPECT_EQ(line(15), "Channel 00 holds 01.840.00 LSB: overwrite? (Y/N)");
  press("x");  // only Y, N and ESC answer
  press("n");
  EXPECT_EQ(sentStartingWith("MW"), 0);
  EXPECT_EQ(line(15), "");
  press("W");
  press("y");
  EXPECT_EQ(written[0], "MW0 000000357300020    ;");
  EXPECT_EQ(written[1], "MR0000;") << "read back at once";
  EXPECT_EQ(line(10), "\x10 00   03.573.00  USB");

  press(extendedKey(80));
  written.clear();
  press("w");  // an empty channel is stored without a question
  EXPECT_EQ(written[0], "MW0 010000357300020    ;");
  EXPECT_EQ(line(11), "\x10 01   03.573.00  USB");
}

TEST_F(MemoryListTest, AStoresReadBackWaitsForTheReportItsWriteBrings) {
  openRead();
  press("a");
  // The radio's answers now take a while: the write's report comes 40 ms after it.
  rig.port.latency = 40;
  std::vector<Millis> at;
  rig.port.radio = [&](const std::string& w) {
    std::string command = w;
    if (!command.empty() && command.back() == '\r') command.pop_back();
    written.push_back(command);
    at.push_back(rig.clock.now());
    return radio.feed(w);
  };
  written.clear();
  press(extendedKey(80));
  press("w");  // channel 01 is empty: stored at once
  ASSERT_GE(written.size(), 2u);
  EXPECT_TRUE(written[0].starts_with("MW0 01")) << written[0];
  EXPECT_EQ(written[1], "MR0001;");
  EXPECT_GE(at[1] - at[0], 40) << "the read-back went out before the write's report came";
  EXPECT_LT(at[1] - at[0], StatusPoller::kOwedPassGrace) << "it waited past the report";
}

TEST_F(MemoryListTest, ASplitStoreTakesTheOtherVfoForTransmit) {
  radio.state().vfoA = {7010000, radiosim::kCw};
  radio.state().vfoB = {7020000, radiosim::kCw};
  radio.state().split = true;
  openRead();
  press(extendedKey(79));  // 99
  press("b");              // VFO B is known from its report, then VFO A again
  press("a");
  written.clear();
  press("w");
  EXPECT_EQ(written[0], "MW0 990000701000030    ;");
  EXPECT_EQ(written[1], "MW1 990000702000030    ;");
  EXPECT_EQ(radio.state().memory[99], (radiosim::MemoryChannel{true, 7010000, radiosim::kCw}));
  EXPECT_EQ(radio.state().transmit[9], (radiosim::MemoryChannel{true, 7020000, radiosim::kCw}));
  EXPECT_EQ(line(23), "\x10 99   07.010.00  CW            TX  07.020.00  CW");

  // SPLIT off: the transmit half is the receive half again.
  press(extendedKey(31));
  press("y");  // not asked yet: Y does nothing
  press("w");
  press("y");
  EXPECT_EQ(radio.state().transmit[9], radio.state().memory[99]);
  EXPECT_EQ(line(23), "\x10 99   07.010.00  CW");
}

TEST_F(MemoryListTest, StoreNeedsAVfoAndLockoutFlipsOnlyTheLockout) {
  openRead();
  press("m");
  written.clear();
  press("w");
  EXPECT_EQ(line(15), "Select VFO A or B first");
  EXPECT_EQ(sentStartingWith("MW"), 0);

  press(extendedKey(79));
  for (int i = 0; i < 9; ++i) press(extendedKey(72));  // 90, a split channel
  press("x");
  EXPECT_TRUE(radio.state().memory[90].lockout);
  EXPECT_EQ(radio.state().transmit[0].hz, 14174000) << "its transmit half is kept";
  EXPECT_EQ(line(11), "\x10 90   14.074.00  USB  LOCKOUT  TX  14.174.00  CW");
  press("X");
  EXPECT_FALSE(radio.state().memory[90].lockout);
  written.clear();
  press(extendedKey(80));
  press(extendedKey(80));  // 92 is empty: nothing to lock out
  press("x");
  EXPECT_TRUE(written.empty());
}

TEST_F(MemoryListTest, ARejectedWriteGivesTheNoticeAndTheLineKeepsWhatTheRadioHolds) {
  openRead();
  rejectWrites = true;
  press("w");
  press("y");
  EXPECT_EQ(rig.text(15, 2, 12), "Bad command:");
  press(kEsc);  // acknowledges the notice; the list is back
  EXPECT_EQ(line(10), "\x10 00   01.840.00  LSB");
  EXPECT_EQ(rig.text(25, 1, static_cast<int>(kListLegend.size())), kListLegend);
}

TEST_F(MemoryListTest, EnterSelectsTheChannelInMemoryModeAndCloses) {
  openRead();
  for (int i = 0; i < 17; ++i) press(extendedKey(80));
  press(kEnter);
  ASSERT_GE(written.size(), 2u);
  EXPECT_EQ(written[0], "MC17;");
  EXPECT_EQ(written[1], "FN2;IF;");
  EXPECT_EQ(radio.state().channel, 17);
  EXPECT_EQ(radio.state().function, radiosim::kMemory);
  EXPECT_EQ(rig.text(13, 3, 8), "MEMORY17");
  EXPECT_EQ(rig.text(13, 14, 9), "07.074.00");
}

TEST_F(MemoryListTest, ReadAgainForgetsAndReadsEveryHalf) {
  openRead();
  radio.state().memory[0].hz = 1850000;  // changed at the radio's own keys
  press("r");
  EXPECT_EQ(sentStartingWith("MR"), kMemoryHalfCount) << "every half, channel 00's too";
  EXPECT_EQ(line(10), "\x10 00   01.850.00  LSB");
}

}  // namespace
}  // namespace pelta::testing
