// Every mode of the screen with the shared radio in use under it: a prompt, a question, a help
// page, a notice or the time-out report is up while Hamlib's client (rigctl -m 2) sets the
// frequency, the mode and transmit through pelta's rigctld server. Each write must be answered
// as done (not the server's time-out), reach the radio and show on the panel, and the mode must
// still be up, its text unharmed, and take its keys as before once the client has gone.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "harness.h"
#include "rigctld_client.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace k = keys;

const std::string kExitQuestion = "PRESS ESCAPE TO EXIT PROGRAM";  // row 20 from column 25
const std::string kTimeOutReport = "Communication port error.  cmd$ = FN0;IF; info$ = ";
const std::string kRejection = "Bad command: FN1;IF;";
const std::string_view kMemoryListLegend =
    " ENTER=Select  W=Store  X=Lockout  R=Read again  S=Save  O=Load  ESC=Close";
// The radio switched off 3 s after radiosim starts and on again at 16 s: a key pressed while it
// is off times out 10 s later, before the radio is back.
constexpr Millis kRadioOff{3000}, kRadioOn{16000};

class Modes;

struct ModeCase {
  const char* name;
  std::vector<std::string> radioArgs;
  /// Brings the mode up; fails the test when it does not come.
  std::function<void(Modes&)> open;
  /// Its text is on the screen as it was opened.
  std::function<bool(const PeltaProcess&)> up;
  /// Uses the mode's keys once the client is gone, and checks what they do.
  std::function<void(Modes&)> after;
  /// The server line (row 10) stays in sight under the mode.
  bool serverLineShown = true;
};

/// One write through Hamlib's client and what must follow it.
struct Write {
  const char* command;
  std::string sent;  ///< the command radiosim must read for it
  std::function<bool(const Report&)> radio;
  std::function<bool(const Modes&)> panel;
};

void PrintTo(const ModeCase& c, std::ostream* os) {
  *os << c.name;
}

class Modes : public Rigctld, public ::testing::WithParamInterface<ModeCase> {
 public:
  using Rigctld::expectStillWorking;
  using Rigctld::inForce;
  using Rigctld::radio;
  using Rigctld::serverShows;
  PeltaProcess& p() const { return *pelta; }
  /// Waits for `condition`; a fatal failure naming `what` when it does not come.
  void await(const std::function<bool()>& condition, const std::string& what,
             Millis deadline = 5s) {
    ASSERT_TRUE(p().waitFor(condition, deadline)) << what << ":\n" << p().dump();
  }
  bool shows(int row, int col, const std::string& text) const {
    return p().text(row, col, static_cast<int>(text.size())) == text;
  }
  /// The radio read `want` after the first `from` commands of its log.
  bool sentSince(std::size_t from, const std::string& want) const {
    const std::vector<std::string> all = radio->commands();
    return std::find(all.begin() + long(std::min(from, all.size())), all.end(), want) != all.end();
  }
  bool helpPage(int page) const {
    return shows(17, 34, "HELP INFORMATION") &&
           shows(18, 2, page == 1 ? " 'A' = VFO A" : " Alt 'S' = Split");
  }
  bool helpAreaBlank() const {
    for (int row = 17; row <= 23; ++row)
      if (!shows(row, 2, std::string(78, ' '))) return false;
    return true;
  }
  bool messageLineBlank() const { return shows(15, 2, std::string(78, ' ')); }
  /// F, and `typed` on the frequency prompt.
  void openPrompt(std::string_view typed) {
    p().send("F");
    await([&] { return shows(15, 2, "Frequency: "); }, "no frequency prompt");
    p().send(typed);
  }
  /// Answers the VFO question with `vfo` (A or B) for 14.25 MHz: the radio reads it, that VFO's
  /// row shows it, and the question has gone.
  void setVfo(char vfo) {
    await([&] { return shows(15, 2, "VFO (A or B): "); }, "no VFO question");
    const std::size_t mark = radio->commands().size();
    p().send(std::string(1, vfo) + "\r");
    await([&] { return shows(vfo == 'A' ? 11 : 12, 14, "14.250.00"); }, "the VFO was not set");
    EXPECT_TRUE(sentSince(mark, std::string("F") + vfo + "00014250000;"));
    EXPECT_TRUE(messageLineBlank()) << p().dump();
  }

  Clock::time_point running;  ///< radiosim started at this time or earlier
};

const Write kWrites[] = {
    {"F 7060000", "FA00007060000;", [](const Report& r) { return r.frequency() == "00007060000"; },
     [](const Modes& m) { return m.shows(7, 27, "07.060.00"); }},
    {"M CW 0", "MD3;", [](const Report& r) { return r.mode() == '3'; },
     [](const Modes& m) { return m.shows(8, 27, "CW "); }},
    {"T 1", "TX;", [](const Report& r) { return r.transmitting() == '1'; },
     [](const Modes& m) { return m.inForce(6, 36) && !m.inForce(6, 27); }},
    {"T 0", "RX;", [](const Report& r) { return r.transmitting() == '0'; },
     [](const Modes& m) { return m.inForce(6, 27) && !m.inForce(6, 36); }},
};

TEST_P(Modes, RigctlWritesAreServedAndTheModeStaysUp) {
  const ModeCase& c = GetParam();
  start(c.radioArgs, false);
  running = Clock::now();
  c.open(*this);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(c.up(p())) << p().dump();
  {
    // -C cache_timeout=0: the client's own cache off, so that every command reaches the server.
    std::vector<std::string> argv = rigctlArgs();
    argv.insert(argv.end(), {"-C", "cache_timeout=0"});
    Client client(argv, p());
    ASSERT_TRUE(client.ask("v")) << client.pending();  // past the reads it opens with
    for (const Write& w : kWrites) {
      SCOPED_TRACE(w.command);
      const std::size_t mark = radio->commands().size();
      const auto asked = Clock::now();
      const std::optional<std::string> answer = client.ask(w.command);
      const auto ms = std::chrono::duration_cast<Millis>(Clock::now() - asked).count();
      ASSERT_TRUE(answer) << "no answer; rigctl printed: " << client.pending() << "\n"
                          << p().dump();
      // rigctl prints nothing for RPRT 0, and its error for anything else (RPRT -5 is the
      // server's time-out of a write that no status report showed done).
      EXPECT_EQ(*answer, "") << "answered after " << ms << " ms";
      RecordProperty(std::string(w.command) + " ms", std::to_string(ms));
      EXPECT_TRUE(p().waitFor([&] { return sentSince(mark, w.sent); }, 3s))
          << w.sent << " not sent: " << ::testing::PrintToString(radio->commands());
      EXPECT_TRUE(w.radio(report())) << "radio: " << report().text;
      EXPECT_TRUE(p().waitFor([&] { return w.panel(*this); }, 3s)) << p().dump();
      EXPECT_TRUE(c.up(p())) << "the mode is gone or damaged:\n" << p().dump();
    }
  }
  if (c.serverLineShown) {
    ASSERT_TRUE(p().waitFor([&] { return serverShows(0); }, 3s)) << p().dump();
  }
  c.after(*this);
}

const ModeCase kModes[] = {
    {"FrequencyPrompt",
     {},
     [](Modes& m) {
       m.openPrompt("14.2");
       m.await([&] { return m.shows(15, 2, "Frequency: 14.2"); }, "the digits were not shown");
     },
     [](const PeltaProcess& p) { return p.text(15, 2, 16) == "Frequency: 14.2 "; },
     [](Modes& m) {
       // The digits typed before the client came are kept: 14.2 and 5 make 14.25 MHz.
       m.p().send("5\r");
       m.setVfo('A');
       EXPECT_TRUE(m.p().waitFor([&] { return m.shows(7, 27, "14.250.00"); }, 3s)) << m.p().dump();
     }},
    {"VfoQuestion",
     {},
     [](Modes& m) {
       m.openPrompt("14.25\r");
       m.await([&] { return m.shows(15, 2, "VFO (A or B): "); }, "no VFO question");
     },
     [](const PeltaProcess& p) { return p.text(15, 2, 15) == "VFO (A or B):  "; },
     [](Modes& m) {
       m.setVfo('B');
       EXPECT_TRUE(m.shows(7, 27, "07.060.00")) << "VFO A changed:\n" << m.p().dump();
     }},
    {"ExitQuestion",
     {},
     [](Modes& m) {
       m.p().send(k::kEsc);
       m.await([&] { return m.shows(20, 25, kExitQuestion); }, "no exit question");
     },
     [](const PeltaProcess& p) { return p.text(20, 25, 28) == kExitQuestion; },
     [](Modes& m) {
       m.p().send(" ");  // any key but ESC declines
       m.await([&] { return m.helpAreaBlank(); }, "the exit question stayed");
       EXPECT_FALSE(m.p().exited());
       m.expectStillWorking();
     }},
    {"HelpPage1",
     {},
     [](Modes& m) {
       m.p().send(k::kF1);
       m.await([&] { return m.helpPage(1); }, "no help page 1");
     },
     [](const PeltaProcess& p) { return p.text(18, 2, 12) == " 'A' = VFO A"; },
     [](Modes& m) {
       m.p().send(k::kF1);
       m.await([&] { return m.helpPage(2); }, "F1 did not turn to page 2");
     }},
    {"HelpPage2",
     {},
     [](Modes& m) {
       m.p().send(k::kF1);
       m.await([&] { return m.helpPage(1); }, "no help page 1");
       m.p().send(k::kF1);
       m.await([&] { return m.helpPage(2); }, "no help page 2");
     },
     [](const PeltaProcess& p) { return p.text(18, 2, 16) == " Alt 'S' = Split"; },
     [](Modes& m) {
       m.p().send(k::kF1);
       m.await([&] { return m.helpAreaBlank(); }, "F1 did not close the help");
     }},
    {"MemoryList",
     {},
     [](Modes& m) {
       m.p().send("L");
       m.await([&] { return m.shows(25, 1, std::string(kMemoryListLegend)); }, "no memory list");
     },
     [](const PeltaProcess& p) {
       return p.text(25, 1, static_cast<int>(kMemoryListLegend.size())) == kMemoryListLegend;
     },
     [](Modes& m) {
       m.p().send(k::kEsc);
       m.await([&] { return m.shows(25, 1, " F1 = Help"); }, "ESC did not close the list");
       // The rows it covered come back: the server line, with the client gone.
       m.await([&] { return m.serverShows(0); }, "the server line did not come back");
       m.expectStillWorking();
     },
     /*serverLineShown=*/false},
    {"TimeOutReportOfARadioThatCameBack",
     {"--power-cycle", std::to_string(kRadioOff.count()) + ":" + std::to_string(kRadioOn.count())},
     [](Modes& m) {
       // VFO A (FN0;IF;) with the radio off: no report comes, and the request times out.
       m.p().waitFor([&] { return Clock::now() > m.running + kRadioOff + 200ms; }, 10s);
       m.p().send("A");
       m.await([&] { return m.shows(15, 2, kTimeOutReport); }, "no time-out report", 15s);
       // The radio comes back with automatic reports off; the report stays up. Until the
       // liveness probe (every 10 quiet seconds) has heard the radio again, clients are told it
       // does not answer: wait for a probe after the return.
       m.p().waitFor([&] { return Clock::now() > m.running + kRadioOn + 300ms; }, 20s);
       // Its answer brings a whole pass: FA; follows the probe once the radio is heard again.
       const std::size_t back = m.radio->commands().size();
       m.await(
           [&] {
             const std::vector<std::string> log = m.radio->commands();
             const auto probe = std::find(
                 log.begin() + static_cast<long>(std::min(back, log.size())), log.end(), "AI1;");
             return probe != log.end() && std::find(probe, log.end(), "FA;") != log.end();
           },
           "no probe and pass after the radio came back; the radio got " +
               ::testing::PrintToString(m.radio->commands()),
           12s);
       ASSERT_TRUE(m.shows(15, 2, kTimeOutReport)) << m.p().dump();
     },
     [](const PeltaProcess& p) {
       return p.text(15, 2, static_cast<int>(kTimeOutReport.size())) == kTimeOutReport;
     },
     [](Modes& m) {
       // ESC: the report goes and the command that timed out goes again, answered now.
       const std::size_t mark = m.radio->commands().size();
       m.p().send(k::kEsc);
       m.await([&] { return m.messageLineBlank(); }, "the report stayed");
       m.await([&] { return m.sentSince(mark, "FN0;") && m.sentSince(mark, "IF;"); },
               "the command was not sent again");
       EXPECT_TRUE(m.p().waitFor([&] { return m.inForce(11, 3); }, 3s)) << m.p().dump();
     }},
    {"BadCommandNotice",
     {"--reject", "FN1"},
     [](Modes& m) {
       // B sends FN1;IF;, which this radio rejects.
       m.p().send("b");
       m.await([&] { return m.shows(15, 2, kRejection); }, "no notice");
     },
     [](const PeltaProcess& p) {
       return p.text(15, 2, static_cast<int>(kRejection.size())) == kRejection;
     },
     [](Modes& m) {
       m.p().send(k::kEsc);
       m.await([&] { return m.messageLineBlank(); }, "the notice stayed");
       m.expectStillWorking();
     }},
};

INSTANTIATE_TEST_SUITE_P(EveryMode, Modes, ::testing::ValuesIn(kModes),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace e2e
