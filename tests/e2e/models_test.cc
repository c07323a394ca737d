// What the model table and the checked input mean for the real binary: a report no TS-440S can
// send is line noise, start-up can be left before the radio answers, a setting pelta cannot use
// ends start-up naming it, and a long call sign stays inside the frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "harness.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;
namespace k = keys;

class Models : public ::testing::Test {
 protected:
  void startRadio(std::vector<std::string> args = {}) {
    args.push_back("--pace");
    radio = std::make_unique<RadioSim>(dir, args);
  }
  void startPelta(const std::string& prm, const std::string& term = "xterm-256color") {
    PeltaOptions o;
    o.parameterFile = prm;
    o.term = term;
    pelta = std::make_unique<PeltaProcess>(dir, o);
  }
  bool panelComplete() const {
    return pelta->text(13, 3, 6) == "MEMORY" && pelta->text(6, 46, 1) != " " &&
           pelta->text(6, 46, 1) != "│";
  }

  TempDir dir;
  std::unique_ptr<RadioSim> radio;
  std::unique_ptr<PeltaProcess> pelta;
};

TEST_F(Models, AReportOf114MegahertzFromATs440IsNotShownAndIsAskedAgain) {
  // The radio's first report (the answer to AI1;) carries a 1 in the hundreds of megahertz.
  startRadio({"--hundreds-in-frequency", "1"});
  startPelta(parameterFile("OH2TST", radio->linkPath()));
  PeltaProcess& p = *pelta;
  std::string shown114;
  const bool complete = p.waitFor(
      [&] {
        for (int row : {7, 11}) {
          const int col = row == 7 ? 27 : 14;
          if (p.text(row, col, 4) == "114.") shown114 = p.dump();
        }
        return panelComplete();
      },
      8s);
  ASSERT_TRUE(complete) << p.dump();
  EXPECT_EQ(shown114, "") << "the panel showed the damaged report";
  EXPECT_EQ(p.text(3, 27, 27), "TS-440S TRANSCEIVER CONTROL");
  EXPECT_EQ(p.text(7, 27, 10), "14.200.00 ") << p.dump();
  EXPECT_EQ(p.text(15, 2, 78), std::string(78, ' ')) << "a time-out report?\n" << p.dump();
  // Asked again at once: AI1; twice before the pass's first query.
  const std::vector<std::string> sent = radio->commands();
  const auto firstQuery = std::find(sent.begin(), sent.end(), "FA;");
  EXPECT_EQ(std::count(sent.begin(), firstQuery, "AI1;"), 2) << ::testing::PrintToString(sent);
  EXPECT_EQ(leaveWithEscEsc(p), 0) << p.dump();
}

// Leaving does not wait for the radio: no time-out report comes between the keys and the end, and
// the radio hears nothing more. How soon it ends is bench figure 19.
TEST_F(Models, EscAtStartUpWithASilentRadioLeavesWithoutWaitingForIt) {
  startRadio({"--silent"});
  startPelta(parameterFile("OH2TST", radio->linkPath()));
  PeltaProcess& p = *pelta;
  // The message line names the port, cut at the border when the path is long.
  std::string waiting =
      "Waiting for the radio on " + radio->linkPath() + " (COM=" + radio->linkPath() + ")";
  waiting.resize(78, ' ');
  ASSERT_TRUE(p.waitFor([&] { return p.text(15, 2, 78) == waiting; }, 5s)) << p.dump();
  EXPECT_EQ(p.text(15, 80, 1), "║");
  EXPECT_EQ(p.text(16, 1, 1), "╠");
  EXPECT_EQ(leaveWithEscEsc(p), 0) << p.dump();
  EXPECT_EQ(p.output().find("Communication port error"), std::string::npos)
      << "the program waited for the time-out before it ended";
  EXPECT_EQ(radio->commands(), std::vector<std::string>{"ID;"});
  EXPECT_TRUE(p.screenContains("Normal Termination - 73 de TALVO SK")) << p.dump();
  EXPECT_EQ(terminalNotRestored(p), "");
}

TEST_F(Models, ASettingPeltaCannotUseEndsStartUpNamingIt) {
  startRadio();
  startPelta(parameterFile("OH2TST", radio->linkPath(), {14, 7, 7, 40, 14, 2}));
  PeltaProcess& p = *pelta;
  EXPECT_EQ(p.waitExit(5s), 78) << p.dump();  // settings that cannot be used
  EXPECT_NE(p.output().find("COLORD=40 in PELTA.PRM: takes a colour number from 0 to 31"),
            std::string::npos)
      << p.output();
  EXPECT_TRUE(radio->commands().empty()) << "the radio was asked before the settings were whole";
  EXPECT_EQ(terminalNotRestored(p), "");
}

TEST_F(Models, ATerminalThatCannotPlaceTheCursorEndsWithStatusOne) {
  startRadio();
  startPelta(parameterFile("OH2TST", radio->linkPath()), "dumb");
  PeltaProcess& p = *pelta;
  EXPECT_EQ(p.waitExit(5s), 1) << p.output();
  EXPECT_NE(p.output().find("cannot use the terminal type dumb"), std::string::npos) << p.output();
  EXPECT_TRUE(radio->commands().empty());
}

TEST_F(Models, ACallSignOf69CharactersLeavesTheFrameWhole) {
  const std::string call = "DL1ABC/P-" + std::string(60, 'X');
  ASSERT_EQ(call.size(), 69u);
  startRadio();
  startPelta(parameterFile(call, radio->linkPath()));
  PeltaProcess& p = *pelta;
  ASSERT_TRUE(p.waitFor([&] { return panelComplete(); }, 8s)) << p.dump();
  EXPECT_EQ(p.text(2, 1, 1), "║");
  EXPECT_EQ(p.text(2, 38, 42), call.substr(0, 42));
  EXPECT_EQ(p.text(2, 80, 1), "║") << p.dump();
  EXPECT_EQ(p.text(3, 1, 1), "║") << p.dump();
  EXPECT_EQ(p.text(3, 2, 25), std::string(25, ' ')) << p.dump();
  EXPECT_EQ(p.text(3, 27, 27), "TS-440S TRANSCEIVER CONTROL");
  EXPECT_EQ(p.text(3, 80, 1), "║");
  EXPECT_EQ(leaveWithEscEsc(p), 0) << p.dump();
}

}  // namespace
}  // namespace e2e
