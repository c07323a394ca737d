// Line noise on the radio's line, against the real pelta binary: a status report cut short or
// with letters in its channel field, and a stretch of flipped and lost bytes. A damaged reply is
// never shown and never builds a command; once the line is clean the panel shows the radio.
//
// That radio data cannot reach the terminal as control (noise can turn ';' into ESC) is checked
// here on what the program wrote, and with hostile bytes on purpose in reliability_test.cc
// (EscapeSequencesInRepliesAndCallSignChangeNothingButTheirGlyphs).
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
const std::string kCommReport = "Communication port error.";

/// The operating frequency as row 7 shows it, from a status report "IF...;" (HF: 9 cells).
std::string shownFrequency(const std::string& report) {
  return report.substr(5, 2) + "." + report.substr(7, 3) + "." + report.substr(10, 2);
}

/// The mode as row 8 shows it, from the report's mode digit (position 30).
std::string shownMode(const std::string& report) {
  static const char* const kModes[] = {"LSB", "USB", "CW ", "FM ", "AM ", "FSK", "CWN"};
  const char m = report[29];
  return m >= '1' && m <= '7' ? kModes[m - '1'] : std::string("?") + m;
}

/// True when `text` has the shape of `pattern`: 'd' a digit, 'L' a capital letter, '*' any run
/// of digits (only last before ";"), anything else itself.
bool shaped(std::string_view text, std::string_view pattern) {
  std::size_t i = 0;
  for (std::size_t k = 0; k < pattern.size(); ++k) {
    const char p = pattern[k];
    if (p == '*') {
      while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
      continue;
    }
    if (i >= text.size()) return false;
    const char c = text[i++];
    if (p == 'd' ? !(c >= '0' && c <= '9') : p == 'L' ? !(c >= 'A' && c <= 'Z') : c != p)
      return false;
  }
  return i == text.size();
}

/// Why `command` could not have been built from well-formed replies and keys; "" when it could.
/// Every command is two letters, digits and ";"; a memory read names a two-digit channel; a
/// frequency carries eleven digits.
std::string malformedCommand(const std::string& command) {
  if (!shaped(command, "LL*;")) return "not a command's shape: " + command;
  if (command.starts_with("MR") && !shaped(command, "MR00dd;"))
    return "a memory read without a two-digit channel: " + command;
  if ((command.starts_with("FA") || command.starts_with("FB")) && command.size() != 3 &&
      !shaped(command, "FAddddddddddd;") && !shaped(command, "FBddddddddddd;"))
    return "a frequency command without eleven digits: " + command;
  return "";
}

class Noise : public ::testing::Test {
 protected:
  void startRadio(std::vector<std::string> args) {
    args.insert(args.end(), {"--state", statePath()});
    radio = std::make_unique<RadioSim>(dir, args);
  }
  void startPelta() {
    PeltaOptions o;
    o.parameterFile = parameterFile("OH2TST", radio->linkPath(), kColours);
    pelta = std::make_unique<PeltaProcess>(dir, o);
  }
  std::string statePath() const { return dir.path() + "/state"; }
  /// The radio's current status report, as radiosim keeps it in its state file.
  std::string radioState() const {
    std::ifstream in(statePath());
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  bool panelComplete() const {
    return pelta->text(13, 3, 6) == "MEMORY" && pelta->text(6, 46, 1) != " " &&
           pelta->text(6, 46, 1) != "│";
  }
  bool commReportShown() const {
    return pelta->text(15, 2, static_cast<int>(kCommReport.size())) == kCommReport;
  }
  bool messageLineBlank() const { return pelta->text(15, 2, 78) == std::string(78, ' '); }
  /// The radio's log grew by the given commands (in order, anywhere after `from`).
  bool loggedAfter(std::size_t from, const std::vector<std::string>& want) const {
    const auto c = radio->commands();
    std::size_t i = from, j = 0;
    for (; i < c.size() && j < want.size(); ++i)
      if (c[i] == want[j]) ++j;
    return j == want.size();
  }
  /// The radio's log as text, one command a line with its time stamp, for failure messages.
  std::string logText() const {
    std::string out;
    for (const LoggedCommand& c : radio->log()) out += c.stamp + " " + c.command + "\n";
    return out;
  }
  /// The first command in the radio's log that no well-formed reply could have built; "" if none.
  std::string firstMalformedCommand() const {
    for (const std::string& c : radio->commands())
      if (const std::string why = malformedCommand(c); !why.empty()) return why;
    return "";
  }
  /// Nothing the program wrote is a terminal control that radio data could have made: an
  /// operating-system command (ESC ]), a string (ESC P, ESC _, ESC ^) or a character-set shift.
  void expectNoForeignControl() const {
    const std::string& out = pelta->output();
    for (const char* seq : {"\x1b]", "\x1bP", "\x1b_", "\x1b^", "\x0e", "\x0f"})
      EXPECT_EQ(out.find(seq), std::string::npos)
          << "the terminal got control bytes \\x" << std::hex
          << int(static_cast<unsigned char>(seq[0]))
          << (seq[1] ? std::string(" ") + seq[1] : std::string());
  }
  /// `key` brings its command and a status pass whose panel highlights `row` (11 VFO A, 12 VFO
  /// B) and shows there, and on rows 7 and 8, the frequency and mode of the radio's state.
  void expectPassShowsRadio(std::string_view key, const std::string& command, int row) {
    const std::size_t from = radio->commands().size();
    pelta->send(key);
    ASSERT_TRUE(pelta->waitFor(
        [&] {
          return loggedAfter(from, {command, "IF;", "FA;"});
        },
        5s))
        << "'" << key << "' brought no command and status pass; the radio got\n"
        << logText() << pelta->dump();
    const int other = row == 11 ? 12 : 11;
    std::string state;
    const bool shown = pelta->waitFor(
        [&] {
          state = radioState();
          return state.size() == 38 && pelta->fg(row, 3) == ansiIndexOf(kColours[0]) &&
                 pelta->fg(other, 3) == ansiIndexOf(kColours[1]) &&
                 pelta->text(7, 27, 9) == shownFrequency(state) &&
                 pelta->text(row, 14, 9) == shownFrequency(state) &&
                 pelta->text(8, 27, 3) == shownMode(state) &&
                 pelta->text(row, 26, 3) == shownMode(state) && messageLineBlank();
        },
        5s);
    EXPECT_TRUE(shown) << "after '" << key << "' the panel does not show the radio's state "
                       << state << ":\n"
                       << pelta->dump();
    EXPECT_EQ(state.size() == 38 ? state[30] : '?', row == 11 ? '0' : '1') << state;
  }

  TempDir dir;
  std::unique_ptr<RadioSim> radio;
  std::unique_ptr<PeltaProcess> pelta;
};

// ---------------------------------------------------------------------------------------------
// One damaged status report

TEST_F(Noise, DamagedReportBuildsNoCommandAndTheNextKeyBringsAFullPass) {
  struct Case {
    const char* name;
    std::vector<std::string> radioArgs;
  };
  const Case cases[] = {
      // "IF" + frequency + blanks + the offset's sign and first digit, then ";": no channel.
      {"a report cut after 20 characters", {"--truncate-report", "1"}},
      {"a report with AB as its channel", {"--letters-in-channel", "1"}},
      {"a report of 114 MHz", {"--hundreds-in-frequency", "1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    startRadio(c.radioArgs);
    startPelta();
    PeltaProcess& p = *pelta;
    // The damaged report is the radio's first, the answer to AI1: it is asked again at once, so
    // the panel comes without a time-out. Should one come, it is acknowledged so that the rest
    // is still checked.
    ASSERT_TRUE(p.waitFor([&] { return panelComplete() || commReportShown(); }, 15s)) << p.dump();
    EXPECT_FALSE(commReportShown())
        << "the radio got " << testing::PrintToString(radio->commands()) << "\n"
        << p.dump();
    if (commReportShown()) p.send(k::kEsc);
    ASSERT_TRUE(p.waitFor([&] { return panelComplete() && messageLineBlank(); }, 15s)) << p.dump();
    expectPassShowsRadio("b", "FN1;", 12);
    const auto sent = radio->commands();
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "MR00;"), 0) << testing::PrintToString(sent);
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "MR00AB;"), 0) << testing::PrintToString(sent);
    EXPECT_EQ(firstMalformedCommand(), "") << testing::PrintToString(sent);
    expectNoForeignControl();
    EXPECT_EQ(leaveWithEscEsc(p), 0) << p.dump();
    EXPECT_EQ(terminalNotRestored(p), "");
    pelta.reset();
    radio.reset();
    std::remove((dir.path() + "/cmd.log").c_str());
  }
}

// ---------------------------------------------------------------------------------------------
// A stretch of noise

TEST_F(Noise, AfterAStretchOfNoiseThePanelShowsTheRadio) {
  // Front-panel changes make reports and passes while the line is noisy; keys typed in it send
  // commands whose passes are damaged too. Each seed damages other bytes.
  const std::string_view typed[] = {k::kUp, "\x15", k::kPgUp, "\x03", k::kDown};
  for (const char* seed : {"1", "7", "42"}) {
    SCOPED_TRACE(std::string("noise seed ") + seed);
    startRadio({"--noise", "0.02", "--noise-seed", seed, "--noise-for", "3000", "--front-panel",
                "0.1", "--front-panel-count", "25"});
    startPelta();
    PeltaProcess& p = *pelta;

    // A time-out report (or a rejection that noise made of a reply) is acknowledged with ESC
    // whenever it shows; the program must go on after it.
    int acknowledged = 0;
    auto acknowledge = [&] {
      if (messageLineBlank()) return;
      ++acknowledged;
      p.send(k::kEsc);
      p.waitFor([&] { return messageLineBlank(); }, 3s);
    };
    // Every frequency and mode the panel shows is a well-formed one, however damaged the line. A
    // flip from one digit to another cannot be told from data, so a wrong digit may show, but
    // never a character that no digit decodes to, nor a frequency the TS-440S cannot have
    // (0.1-30 MHz; a flipped bit in the hundreds of megahertz would make 114 MHz): only the
    // memory row may show 0 Hz, an empty channel's.
    auto frequencyCells = [](int row, const std::string& f) {
      if (f == std::string(10, ' ')) return true;
      if (!shaped(f, "dd.ddd.dd ")) return false;
      const long long hz = std::stoll(f.substr(0, 2)) * 1'000'000 +
                           std::stoll(f.substr(3, 3)) * 1'000 + std::stoll(f.substr(7, 2)) * 10;
      return (hz >= 100'000 && hz <= 30'000'000) || (row == 13 && hz == 0);
    };
    auto modeCells = [](int row, const std::string& m) {
      if (m == "???") return row == 13;  // a mode digit of no mode: only an empty channel's
      for (const char* name : {"LSB", "USB", "CW ", "FM ", "AM ", "FSK", "CWN", "   "})
        if (m == name) return true;
      return false;
    };
    std::string badCells;
    auto watchPanel = [&] {
      if (!badCells.empty() || !panelComplete()) return;
      for (int row : {7, 11, 12, 13}) {
        const int col = row == 7 ? 27 : 14;
        const std::string f = p.text(row, col, 10);
        if (!frequencyCells(row, f)) {
          badCells = "row " + std::to_string(row) + " frequency '" + f + "'";
        }
      }
      for (auto [row, col] : {std::pair{8, 27}, {11, 26}, {12, 26}, {13, 26}}) {
        const std::string m = p.text(row, col, 3);
        if (!modeCells(row, m)) badCells = "row " + std::to_string(row) + " mode '" + m + "'";
      }
      if (!badCells.empty()) badCells += "\n" + p.dump();
    };

    // Through the noise window and until the radio has been quiet a while: keys now and then.
    // A reply whose ";" was lost is line noise after a quiet spell of 100 ms and is asked for
    // again at once; a reply damaged three times over is waited for until the 10-s time-out
    // report: quiet counts as settled only past that time-out. The liveness probe's "AI1;" does
    // not count: it goes out after every ten quiet seconds.
    std::size_t seen = 0, nextKey = 0;
    auto lastCommand = Clock::now(), lastKey = Clock::now();
    const bool settled = p.waitFor(
        [&] {
          acknowledge();
          watchPanel();
          const auto now = Clock::now();
          if (nextKey < std::size(typed) && now - lastKey > 400ms && !radio->commands().empty()) {
            p.send(typed[nextKey++]);
            lastKey = now;
          }
          const std::vector<std::string> log = radio->commands();
          if (const std::size_t n = log.size() - std::count(log.begin(), log.end(), "AI1;");
              n != seen) {
            seen = n;
            lastCommand = now;
          }
          return nextKey == std::size(typed) && now - lastCommand > 12s && messageLineBlank();
        },
        120s);
    ASSERT_TRUE(settled) << "the program did not settle after the noise ("
                         << testing::PrintToString(radio->commands()) << "):\n"
                         << p.dump();
    EXPECT_TRUE(badCells.empty()) << "the panel showed a damaged value: " << badCells;
    EXPECT_EQ(firstMalformedCommand(), "") << "a command was built from a damaged reply";
    ASSERT_FALSE(p.exited()) << p.dump();

    // The line is clean now: passes brought by keys show the radio as it is.
    expectPassShowsRadio("b", "FN1;", 12);
    expectPassShowsRadio("a", "FN0;", 11);
    expectNoForeignControl();
    RecordProperty(std::string("acknowledged_seed_") + seed, acknowledged);
    EXPECT_EQ(leaveWithEscEsc(p), 0) << p.dump();
    EXPECT_EQ(terminalNotRestored(p), "");
    pelta.reset();
    radio.reset();
    std::remove((dir.path() + "/cmd.log").c_str());
  }
}

}  // namespace
}  // namespace e2e
