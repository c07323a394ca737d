// Keys against a radio paced at 4800 baud 8N2, as the operator meets them: how soon a step shows
// on the panel, whether a held key's steps all reach the radio and the panel catches up, and
// whether a pass after a VFO key keeps the line busy.
//
// Every timing is a ratio to the line time of the bytes concerned (11 bits a byte: 2.2917 ms),
// counted both ways: a command with its CR, a status report 38 bytes, an FA or FB reply 14, an MR
// reply 24. The bounds are loose enough for a shared machine; the figures themselves are measured
// by bench/measure.py. Times of arrival at the radio come from radiosim's log (CLOCK_MONOTONIC,
// the clock of std::chrono::steady_clock here).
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

constexpr double kByteSeconds = 11.0 / 4800;
constexpr int kReportBytes = 38;
/// "UP;" with its CR and the status report it brings: the least a step costs on the line.
constexpr double kStepLine = (4 + kReportBytes) * kByteSeconds;

const std::vector<int> kColours = {14, 7, 7, 4, 14, 2};

double secondsNow() {
  return std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
}

/// Bytes of the radio's answer to a logged command (a set command brings a report, AI being on).
int replyBytes(const std::string& command) {
  const std::string name = command.substr(0, 2);
  if (name == "FA" || name == "FB") return command.size() == 3 ? 14 : kReportBytes;
  if (name == "MR") return 24;
  return kReportBytes;  // IF, and FN, UP, ... through the automatic report
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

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

// A step is drawn from its report at once: from the key to the new frequency on row 7 takes about
// the line time of "UP;" CR and the report. Pressed while a pass waits for a reply, the step
// waits for that reply alone: the pass gives way, and no other exchange comes between the step
// and its report being drawn. A program that draws the frequency only at the end of a pass, or
// whose keys wait for the rest of a pass, takes at least twice as long in either case.
TEST_F(LineSpeed, AStepShowsOnThePanelWithinAboutTheLineTimeOfItsReport) {
  PeltaProcess& p = *pelta;
  std::vector<double> idle, midPass;
  for (int i = 0; i < 5; ++i) {
    const std::string want = panelText(radioHz() + 10);
    const auto t = Clock::now();
    p.send(k::kUp);
    ASSERT_TRUE(watch([&] { return shown() == want; }, 5s)) << want << "\n" << p.dump();
    idle.push_back(std::chrono::duration<double>(Clock::now() - t).count() / kStepLine);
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
    const auto t = Clock::now();
    p.send(k::kUp);
    ASSERT_TRUE(watch([&] { return shown() == want; }, 5s)) << want << "\n" << p.dump();
    // What must come first: the FA reply on its way, then the step and its report.
    midPass.push_back(std::chrono::duration<double>(Clock::now() - t).count() /
                      (kStepLine + 14 * kByteSeconds));
    settle();
  }
  EXPECT_LE(median(idle), 1.8) << "key to the new frequency, idle panel, in step line times ("
                               << ::testing::PrintToString(idle) << ")";
  EXPECT_LE(median(midPass), 1.6) << "key to the new frequency during a pass, in line times of "
                                     "the FA reply, the step and its report ("
                                  << ::testing::PrintToString(midPass) << ")";
}

// Up held for a second at 30 repeats a second. Every step reaches the radio (steps that wait go
// out together in one write, which radiosim logs one command at a time), the last soon after the
// key is let go, and the panel ends on the radio's final frequency. Each step brings a report, so
// the radio needs 30 reports' line time before the final one is out: that, not the release, is
// what the panel's catching up is measured against.
//
// Whether the last steps of a hold wait depends on where the release falls among the passes;
// the second part makes the worst case every time: a step typed while a pass waits for a reply
// that the radio sends only after the reports of ten earlier steps still goes out at once.
TEST_F(LineSpeed, HeldUpReachesTheRadioStepByStepAndThePanelCatchesUp) {
  PeltaProcess& p = *pelta;
  constexpr int kRepeats = 30;
  const long long startHz = radioHz();
  const std::size_t from = radio->log().size();
  const auto first = Clock::now();
  double releasedAt = 0;  // the last key, in the clock of radiosim's log
  for (int i = 0; i < kRepeats; ++i) {
    const auto due = first + i * 33ms;
    p.waitFor([&] { return Clock::now() >= due; }, 1000ms);
    releasedAt = secondsNow();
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
  const double shownAfter = std::chrono::duration<double>(Clock::now() - first).count();
  settle();
  const std::vector<double> stamps = steps();
  ASSERT_EQ(stamps.size(), static_cast<std::size_t>(kRepeats))
      << ::testing::PrintToString(radio->commands());
  EXPECT_EQ(radioHz(), startHz + 10 * kRepeats);
  EXPECT_EQ(p.text(11, 14, 9), final) << "VFO A's row\n" << p.dump();
  EXPECT_LE(stamps.back() - releasedAt, 10 * kStepLine)
      << "the last step reached the radio " << stamps.back() - releasedAt
      << " s after the key was let go";
  EXPECT_LE(shownAfter, 1.6 * kRepeats * kStepLine)
      << "the final frequency showed " << shownAfter << " s after the first key; the steps and "
      << "their reports take " << kRepeats * kStepLine << " s of line";

  const std::size_t before = radio->log().size();
  std::string tenUps;
  for (int i = 0; i < 10; ++i) tenUps += k::kUp;
  // VFO A chosen again before them, so that a pass that reads every row follows their reports.
  p.send("A" + tenUps);
  ASSERT_TRUE(watch([&] { return loggedSince(before, "FA;"); }, 10s))
      << ::testing::PrintToString(radio->commands());
  const double typedAt = secondsNow();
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
  EXPECT_LE(eleventh() - typedAt, 2 * kStepLine)
      << "a step typed while a pass waited behind ten reports reached the radio "
      << eleventh() - typedAt << " s later";
  EXPECT_TRUE(watch([&] { return shown() == panelText(startHz + 10 * (kRepeats + 11)); }, 10s))
      << p.dump();
}

// A pass after a key that selects a VFO (A and B in turn, so the highlight moves every time): the
// key's command, its report and the report IF; asks for, then FA, FB and MR with their replies,
// one pass and no more, in about the line time of those bytes.
TEST_F(LineSpeed, APassAfterAVfoKeyTakesAboutTheLineTimeOfItsBytes) {
  PeltaProcess& p = *pelta;
  std::vector<double> ratios;
  for (const char* key : {"B", "A", "B", "A"}) {
    const std::size_t from = radio->log().size();
    const double sentAt = secondsNow();
    p.send(key);
    settle();
    const auto log = radio->log();
    std::vector<std::string> commands;
    double bytes = 0, lastStamp = 0, mrStamp = 0;
    std::string lastWrite;
    for (std::size_t i = from; i < log.size(); ++i) {
      commands.push_back(log[i].command);
      bytes += static_cast<double>(log[i].command.size() + replyBytes(log[i].command));
      if (log[i].stamp != lastWrite) bytes += 1;  // the CR of each write
      lastWrite = log[i].stamp;
      lastStamp = std::stod(log[i].stamp);
      if (log[i].command.rfind("MR", 0) == 0) mrStamp = lastStamp;
    }
    const std::vector<std::string> pass = {std::string("FN") + (key[0] == 'A' ? "0" : "1") + ";",
                                           "IF;", "FA;", "FB;", "MR0000;"};
    ASSERT_EQ(commands, pass) << "key " << key;
    EXPECT_EQ(p.fg(key[0] == 'A' ? 11 : 12, 3), ansiIndexOf(kColours[0])) << "key " << key << "\n"
                                                                          << p.dump();
    // The pass is over once the MR reply is in.
    ratios.push_back((mrStamp + 24 * kByteSeconds - sentAt) / (bytes * kByteSeconds));
  }
  EXPECT_LE(median(ratios), 1.6) << ::testing::PrintToString(ratios);
}

}  // namespace
}  // namespace e2e
