// Keys against a radio paced at 4800 baud 8N2, as the operator meets them: a step shows on the
// panel, idle or while a pass waits for a reply; a held key's steps all reach the radio and the
// panel catches up; a pass after a VFO key is its commands and no more.
//
// How soon each of these happens, as a ratio to the line time of the bytes concerned, is measured
// by bench/measure.py (figures 13 to 17), not asserted here.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "harness.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace k = keys;

const std::vector<int> kColours = {14, 7, 7, 4, 14, 2};

/// The panel's text of a frequency in hertz: "14.200.01".
std::string panelText(long long hz) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%02lld.%03lld.%02lld", hz / 1000000, hz / 1000 % 1000,
                hz / 10 % 100);
  return buf;
}

class LineSpeed : public ::testing::Test {
 protected:
  void SetUp() override {
    radio = std::make_unique<RadioSim>(
        dir, std::vector<std::string>{"--pace", "--state", dir.path() + "/state"});
    PeltaOptions o;
    o.parameterFile = parameterFile("OH2TST", radio->linkPath(), kColours);
    pelta = std::make_unique<PeltaProcess>(dir, o);
    settle();
  }

  /// The operating frequency in radiosim's current report.
  long long radioHz() const {
    std::ifstream in(dir.path() + "/state");
    const std::string r((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return r.size() == 38 ? std::stoll(r.substr(2, 11)) : -1;
  }

  std::string shown() const { return pelta->text(7, 27, 9); }

  /// Waits until the last pass is over: the panel is whole and shows the radio's frequency, and
  /// the radio has heard nothing for longer than any gap inside a pass.
  void settle() {
    std::size_t seen = 0;
    auto quietSince = Clock::now();
    ASSERT_TRUE(pelta->waitFor(
        [&] {
          const std::size_t n = radio->log().size();
          if (n != seen) {
            seen = n;
            quietSince = Clock::now();
          }
          return pelta->text(13, 3, 6) == "MEMORY" && shown() == panelText(radioHz()) &&
                 Clock::now() - quietSince > 400ms;
        },
        20s))
        << pelta->dump();
  }

  /// Pumps the terminal in 1-ms slices until `condition()` holds; false at the deadline.
  bool watch(const std::function<bool()>& condition, std::chrono::milliseconds deadline) {
    const auto end = Clock::now() + deadline;
    while (!condition()) {
      if (Clock::now() > end) return false;
      pelta->pump(1ms);
    }
    return true;
  }

  /// Whether the radio has logged `command` since the log held `from` lines.
  bool loggedSince(std::size_t from, const std::string& command) const {
    const auto log = radio->commands();
    return std::find(log.begin() + static_cast<long>(std::min(from, log.size())), log.end(),
                     command) != log.end();
  }

  TempDir dir;
  std::unique_ptr<RadioSim> radio;
  std::unique_ptr<PeltaProcess> pelta;
};

// A step is drawn from its report: on an idle panel, and pressed while a pass waits for a reply
// (the pass gives way to it). From the key to the new frequency on row 7 takes about the line
// time of "UP;" CR and the report: bench figure 13.
TEST_F(LineSpeed, AStepShowsOnThePanelIdleAndDuringAPass) {
  PeltaProcess& p = *pelta;
  for (int i = 0; i < 5; ++i) {
    const std::string want = panelText(radioHz() + 10);
    p.send(k::kUp);
    ASSERT_TRUE(watch([&] { return shown() == want; }, 5s)) << want << "\n" << p.dump();
    settle();
  }
  for (int i = 0; i < 5; ++i) {
    const std::string want = panelText(radioHz() + 10);
    const std::size_t from = radio->log().size();
    // Scan switched on or off reads every row (it moves the frequency by itself): the step
    // comes while that pass waits for its first reply.
    p.send("\x13");
    ASSERT_TRUE(watch([&] { return loggedSince(from, "FA;"); }, 5s))
        << ::testing::PrintToString(radio->commands());
    p.send(k::kUp);
    ASSERT_TRUE(watch([&] { return shown() == want; }, 5s)) << want << "\n" << p.dump();
    settle();
  }
}

// Up held for a second at 30 repeats a second. Every step reaches the radio (steps that wait go
// out together in one write, which radiosim logs one command at a time), and the panel ends on
// the radio's final frequency. The second part makes the worst place for a release every time: a
// step typed while a pass waits for a reply that the radio sends only after the reports of ten
// earlier steps still reaches the radio. How soon after the release: bench figures 15 and 16.
TEST_F(LineSpeed, HeldUpReachesTheRadioStepByStepAndThePanelCatchesUp) {
  PeltaProcess& p = *pelta;
  constexpr int kRepeats = 30;
  const long long startHz = radioHz();
  const std::size_t from = radio->log().size();
  const auto first = Clock::now();
  for (int i = 0; i < kRepeats; ++i) {
    const auto due = first + i * 33ms;
    p.waitFor([&] { return Clock::now() >= due; }, 1000ms);
    p.send(k::kUp);
  }
  const std::string final = panelText(startHz + 10 * kRepeats);
  auto steps = [&] {
    std::vector<double> stamps;
    const auto log = radio->log();
    for (std::size_t i = from; i < log.size(); ++i)
      if (log[i].command == "UP;") stamps.push_back(std::stod(log[i].stamp));
    return stamps;
  };
  ASSERT_TRUE(watch([&] { return shown() == final; }, 15s))
      << "the panel never showed " << final << "; steps logged: " << steps().size() << "\n"
      << p.dump();
  settle();
  const std::vector<double> stamps = steps();
  ASSERT_EQ(stamps.size(), static_cast<std::size_t>(kRepeats))
      << ::testing::PrintToString(radio->commands());
  EXPECT_EQ(radioHz(), startHz + 10 * kRepeats);
  EXPECT_EQ(p.text(11, 14, 9), final) << "VFO A's row\n" << p.dump();

  const std::size_t before = radio->log().size();
  std::string tenUps;
  for (int i = 0; i < 10; ++i) tenUps += k::kUp;
  // VFO A chosen again before them, so that a pass that reads every row follows their reports.
  p.send("A" + tenUps);
  ASSERT_TRUE(watch([&] { return loggedSince(before, "FA;"); }, 10s))
      << ::testing::PrintToString(radio->commands());
  p.send(k::kUp);
  auto eleventh = [&] {
    int ups = 0;
    const auto log = radio->log();
    for (std::size_t i = before; i < log.size(); ++i)
      if (log[i].command == "UP;" && ++ups == 11) return std::stod(log[i].stamp);
    return 0.0;
  };
  ASSERT_TRUE(watch([&] { return eleventh() > 0; }, 10s))
      << ::testing::PrintToString(radio->commands());
  EXPECT_TRUE(watch([&] { return shown() == panelText(startHz + 10 * (kRepeats + 11)); }, 10s))
      << p.dump();
}

// A pass after a key that selects a VFO (A and B in turn, so the highlight moves every time): the
// key's command, its report and the report IF; asks for, then FA, FB and MR with their replies,
// one pass and no more. How long it takes over the line time of those bytes: bench figure 17.
TEST_F(LineSpeed, APassAfterAVfoKeyIsItsCommandsAndNoMore) {
  PeltaProcess& p = *pelta;
  for (const char* key : {"B", "A", "B", "A"}) {
    const std::size_t from = radio->commands().size();
    p.send(key);
    settle();
    const std::vector<std::string> log = radio->commands();
    const std::vector<std::string> commands(log.begin() + static_cast<long>(from), log.end());
    const std::vector<std::string> pass = {std::string("FN") + (key[0] == 'A' ? "0" : "1") + ";",
                                           "IF;", "FA;", "FB;", "MR0000;"};
    ASSERT_EQ(commands, pass) << "key " << key;
    EXPECT_EQ(p.fg(key[0] == 'A' ? 11 : 12, 3), ansiIndexOf(kColours[0])) << "key " << key << "\n"
                                                                          << p.dump();
  }
}

}  // namespace
}  // namespace e2e
